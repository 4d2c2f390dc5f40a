/*
 * Makes, reads and prints identifiers held as 16 bytes. random() and nameBased() fill the bytes
 * and stamp them through withVersionAndVariant(), while parse() keeps whatever version and variant
 * bits the text holds. string() writes the form parse() accepts, so a value survives the round
 * trip.
 */
#include "platform/Uuid.h"

#include <sys/random.h>

#include <stdexcept>

#include "platform/Sha256.h"

namespace velto {
namespace {

Uuid::Bytes withVersionAndVariant(Uuid::Bytes bytes, int version) {
    // The version replaces the high nibble of byte 6: 0xAB with version 4 becomes 0x4B. A version
    // above 15 would lose its upper bits in the cast.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | (version << 4));
    // The top two bits become binary 10, so 0xFF turns into 0xBF.
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    // The kernel's generator, the one OpenSSL seeds itself from; it blocks only until the
    // kernel's pool is first initialised at boot.
    if (::getrandom(bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        throw std::runtime_error("The system random number generator failed.");
    return Uuid(withVersionAndVariant(bytes, 4));
}

Uuid Uuid::nameBased(std::string_view name, int version) {
    Sha256Digest digest = Sha256::digest(name);
    Bytes bytes{};
    std::copy_n(digest.begin(), 16, bytes.begin());
    return Uuid(withVersionAndVariant(bytes, version));
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Each group has an even number of digits, so a pair never straddles a dash position and i
        // + 1 is at most 35.
        int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = std::uint8_t(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[bytes_[i] >> 4]);
        out.push_back(kDigits[bytes_[i] & 0xF]);
    }
    return out;
}

}  // namespace velto
