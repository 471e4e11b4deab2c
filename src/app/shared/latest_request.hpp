#pragma once

#include <cstdint>

namespace omrel {

// Requests of one kind may overlap (a second text capture starts while the first is still being
// read, a second picture is chosen while the first is still being checked); only the latest one
// may finish what it started, so an older one that ends late never undoes the newer one.
class LatestRequest {
public:
    // The ticket of a request that starts now; every earlier ticket is out of date from here.
    std::uint64_t begin() { return ++latest_; }
    bool isLatest(std::uint64_t ticket) const { return ticket == latest_; }

private:
    std::uint64_t latest_ = 0;
};

} // namespace omrel
