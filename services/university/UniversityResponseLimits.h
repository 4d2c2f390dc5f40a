#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace velto {

// The whole body of a reply is held in memory, so it is bounded twice: a reply that
// announces more than the limit is refused before any body arrives, and every piece is
// tested before it is kept, so a reply that announces nothing (or lies) is stopped as soon
// as it passes the limit. A body of exactly `limit` bytes is accepted.

// True when the announced length fits the limit; -1 (nothing announced) fits.
bool announcedLengthFits(std::int64_t announcedLength, std::int64_t limit);

class LimitedBody {
  public:
    explicit LimitedBody(std::int64_t limit) : limit_(limit) {}

    // Keeps the piece and returns true, or keeps nothing and returns false when the bytes so
    // far plus the piece would exceed the limit.
    bool append(std::string_view piece);

    std::size_t size() const { return bytes_.size(); }
    std::string take() { return std::move(bytes_); }

  private:
    std::int64_t limit_;
    std::string bytes_;
};

}  // namespace velto
