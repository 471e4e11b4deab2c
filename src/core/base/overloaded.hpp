#pragma once

namespace omrel {

// Builds a visitor for std::visit out of one lambda per case.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace omrel
