#include "services/university/UniversityResponseLimits.h"

namespace velto {

bool announcedLengthFits(std::int64_t announcedLength, std::int64_t limit) {
    return announcedLength <= limit;
}

bool LimitedBody::append(std::string_view piece) {
    // Compared as "piece <= room" so that no sum can overflow.
    std::uint64_t room = std::uint64_t(limit_) - std::uint64_t(bytes_.size());
    if (limit_ < 0 || std::uint64_t(bytes_.size()) > std::uint64_t(limit_) || piece.size() > room)
        return false;
    bytes_.append(piece);
    return true;
}

}  // namespace velto
