#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 over Nettle, which uses the processor's SHA instructions where there are
// any. Nettle rather than OpenSSL's libcrypto: loading libcrypto costs a starting program
// more time (tens of thousands of relocations) than the agent bridge's whole start-up may.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    Sha256Digest finish();

    static Sha256Digest digest(std::string_view bytes);
    // 64 lower-case hexadecimal digits, first byte first.
    static std::string hexDigest(std::string_view bytes);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string toHex(const std::uint8_t* bytes, std::size_t size);
inline std::string toHex(const Sha256Digest& digest) {
    return toHex(digest.data(), digest.size());
}

// True for exactly 64 lower-case hexadecimal digits.
bool isLowercaseHexDigest(std::string_view text);

}  // namespace velto
