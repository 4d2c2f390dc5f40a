#pragma once

#include <cstddef>
#include <functional>

namespace velto {

// Combines the hashes of several fields, in order (boost's hash_combine recipe).
template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
    std::size_t seed = 0;
    ((seed ^= std::hash<Fields>()(fields) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2)),
     ...);
    return seed;
}

}  // namespace velto
