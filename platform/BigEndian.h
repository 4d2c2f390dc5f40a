#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velto {

// Numbers stored most significant byte first, as file formats keep them (SQLite's header and
// journal, MP4 boxes).
inline std::uint64_t readBigEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

inline std::uint64_t readBigEndian(std::string_view bytes) {
    return readBigEndian(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

inline void writeBigEndian(unsigned char* bytes, std::uint64_t value, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        bytes[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

}  // namespace velto
