/*
 * Computes SHA-256 through Nettle, either piece by piece on one context or in a single call, and
 * writes and recognises digests as lower-case hex text.
 */
#include "platform/Sha256.h"

#include <nettle/sha2.h>

namespace velto {

struct Sha256::Context {
    sha256_ctx state;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    sha256_init(&context_->state);
}

// Defaulted here, where Context is complete, because unique_ptr cannot delete an incomplete type.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // An empty view may hold a null pointer, so a size of 0 never reaches Nettle.
    if (size > 0) sha256_update(&context_->state, size, static_cast<const std::uint8_t*>(data));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    // Nettle also resets the state here, so a later update begins a new message.
    sha256_digest(&context_->state, digest.size(), digest.data());
    return digest;
}

Sha256Digest Sha256::digest(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string Sha256::hexDigest(std::string_view bytes) {
    return toHex(digest(bytes));
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // High four bits first: 0x3A becomes "3a".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

bool isLowercaseHexDigest(std::string_view text) {
    // 32 bytes at two digits each.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace velto
