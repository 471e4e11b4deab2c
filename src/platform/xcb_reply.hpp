#pragma once

#include <cstdlib>
#include <memory>

namespace omrel {

// xcb hands each reply, event and error it returns to the caller, who gives it back with
// std::free.
struct XcbFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

// A reply, event or error of xcb, none when the server gave none.
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

// `reply` owned, for a call whose type is long to spell.
template <class T> XcbReply<T> xcbReply(T* reply)
{
    return XcbReply<T>(reply);
}

} // namespace omrel
