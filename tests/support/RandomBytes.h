#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace velto::testing {

// `size` incompressible bytes, the same for the same seed: payloads whose copies and hashes
// cost what real originals cost.
inline std::string randomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t word = generator();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

}  // namespace velto::testing
