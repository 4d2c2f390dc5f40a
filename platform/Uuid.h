#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// A 128-bit identifier, written as 36 upper-case characters (8-4-4-4-12); read in either case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;  // the nil UUID
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier.
    static Uuid random();
    // A stable identifier from the first 16 bytes of a SHA-256 digest of `name`, with the
    // given version nibble (5 or 8) and the RFC 4122 variant bits.
    static Uuid nameBased(std::string_view name, int version);
    // The 36-character form in either case; none for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const { return bytes_; }
    int version() const { return bytes_[6] >> 4; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace velto

template <>
struct std::hash<velto::Uuid> {
    std::size_t operator()(const velto::Uuid& uuid) const noexcept {
        std::uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) a = (a << 8) | uuid.bytes()[i];
        for (int i = 8; i < 16; ++i) b = (b << 8) | uuid.bytes()[i];
        return std::size_t(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};
