#include "platform/audio/TornFragment.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BigEndian.h"
#include "platform/Files.h"

namespace velto {

namespace torn_fragment {

constexpr std::uint64_t kBoxHeaderBytes = 8;
constexpr std::uint64_t kLargeBoxHeaderBytes = 16;
// The writer's fragment header is about 200 bytes (one run of some sixteen frames); one of
// 64 KiB or more is not one it wrote, and is not read into memory. Its size field therefore
// begins with two zero bytes.
constexpr std::uint64_t kMaximumFragmentHeaderBytes = 0xffff;

constexpr std::string_view kFragmentHeader = "moof";
constexpr std::string_view kMediaData = "mdat";

// The flags of a track fragment header and of a track run that say which fields they hold.
constexpr std::uint32_t kBaseDataOffset = 0x000001;
constexpr std::uint32_t kSampleDescriptionIndex = 0x000002;
constexpr std::uint32_t kDefaultSampleDuration = 0x000008;
constexpr std::uint32_t kDefaultSampleSize = 0x000010;
constexpr std::uint32_t kDefaultSampleFlags = 0x000020;
constexpr std::uint32_t kRunDataOffset = 0x000001;
constexpr std::uint32_t kRunFirstSampleFlags = 0x000004;
constexpr std::uint32_t kRunSampleDuration = 0x000100;
constexpr std::uint32_t kRunSampleSize = 0x000200;
constexpr std::uint32_t kRunSampleFlags = 0x000400;
constexpr std::uint32_t kRunSampleTimeOffset = 0x000800;

// `count` bytes at `offset`; none when the read fails or the file ends first.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::uint64_t count) {
    std::string bytes(count, '\0');
    if (readFullyAt(fd, bytes.data(), count, off_t(offset)) != ssize_t(count)) return std::nullopt;
    return bytes;
}

// A box inside bytes held in memory: its type and where it ends, relative to those bytes.
struct InnerBox {
    std::string_view type;
    std::string_view body;  // after its 8-byte header
};

// The boxes that exactly fill `bytes`; none when they do not (a size that overruns its parent
// or leaves bytes over).
std::optional<std::vector<InnerBox>> innerBoxes(std::string_view bytes) {
    std::vector<InnerBox> boxes;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kBoxHeaderBytes) return std::nullopt;
        const std::uint64_t size = readBigEndian(bytes.substr(at, 4));
        if (size < kBoxHeaderBytes || size > bytes.size() - at) return std::nullopt;
        boxes.push_back({.type = bytes.substr(at + 4, 4),
                         .body = bytes.substr(at + kBoxHeaderBytes, size - kBoxHeaderBytes)});
        at += size;
    }
    return boxes;
}

// The one box of `type` among `boxes`; none when there is none or more than one.
std::optional<std::string_view> onlyBox(const std::vector<InnerBox>& boxes, std::string_view type) {
    std::optional<std::string_view> found;
    for (const InnerBox& box : boxes) {
        if (box.type != type) continue;
        if (found) return std::nullopt;
        found = box.body;
    }
    return found;
}

// Reads big-endian fields one after another from a box's body.
class FieldReader {
  public:
    explicit FieldReader(std::string_view body) : body_(body) {}

    std::optional<std::uint64_t> next(std::size_t bytes) {
        if (body_.size() - at_ < bytes) return std::nullopt;
        const std::uint64_t value = readBigEndian(body_.substr(at_, bytes));
        at_ += bytes;
        return value;
    }
    bool skip(std::size_t bytes) { return next(bytes).has_value(); }
    bool atEnd() const { return at_ == body_.size(); }

  private:
    std::string_view body_;
    std::size_t at_ = 0;
};

// Where the samples a whole fragment header read at `headerOffset` describes end in the file:
// one track fragment with one run, the run's data offset counted from the header (or from the
// base the track fragment names) and its samples' sizes added up. None for a header that does
// not hold together.
std::optional<std::uint64_t> mediaEndOf(std::string_view header, std::uint64_t headerOffset) {
    const auto children = innerBoxes(header.substr(kBoxHeaderBytes));
    if (!children) return std::nullopt;
    const auto trackFragment = onlyBox(*children, "traf");
    if (!trackFragment) return std::nullopt;
    const auto parts = innerBoxes(*trackFragment);
    if (!parts) return std::nullopt;
    const auto trackHeader = onlyBox(*parts, "tfhd");
    const auto run = onlyBox(*parts, "trun");
    if (!trackHeader || !run) return std::nullopt;

    FieldReader track(*trackHeader);
    const auto trackFlags = track.next(4);
    if (!trackFlags || !track.skip(4)) return std::nullopt;  // version and flags, track number
    std::uint64_t base = headerOffset;
    if (*trackFlags & kBaseDataOffset) {
        const auto named = track.next(8);
        if (!named) return std::nullopt;
        base = *named;
    }
    if ((*trackFlags & kSampleDescriptionIndex) && !track.skip(4)) return std::nullopt;
    if ((*trackFlags & kDefaultSampleDuration) && !track.skip(4)) return std::nullopt;
    std::optional<std::uint64_t> defaultSize;
    if (*trackFlags & kDefaultSampleSize) {
        defaultSize = track.next(4);
        if (!defaultSize) return std::nullopt;
    }
    if ((*trackFlags & kDefaultSampleFlags) && !track.skip(4)) return std::nullopt;
    if (!track.atEnd()) return std::nullopt;

    FieldReader samples(*run);
    const auto runFlags = samples.next(4);
    const auto count = samples.next(4);
    if (!runFlags || !count || !(*runFlags & kRunDataOffset)) return std::nullopt;
    const auto dataOffset = samples.next(4);
    if (!dataOffset) return std::nullopt;
    if ((*runFlags & kRunFirstSampleFlags) && !samples.skip(4)) return std::nullopt;
    std::uint64_t total = 0;
    for (std::uint64_t sample = 0; sample < *count; ++sample) {
        if ((*runFlags & kRunSampleDuration) && !samples.skip(4)) return std::nullopt;
        std::optional<std::uint64_t> size = defaultSize;
        if (*runFlags & kRunSampleSize) size = samples.next(4);
        if (!size) return std::nullopt;
        total += *size;
        if ((*runFlags & kRunSampleFlags) && !samples.skip(4)) return std::nullopt;
        if ((*runFlags & kRunSampleTimeOffset) && !samples.skip(4)) return std::nullopt;
    }
    if (!samples.atEnd()) return std::nullopt;
    // The data offset is a signed 32-bit number.
    const std::int64_t offset = std::int32_t(std::uint32_t(*dataOffset));
    if (offset < 0 && std::uint64_t(-offset) > base) return std::nullopt;
    const std::uint64_t start = base + std::uint64_t(offset);
    if (start > std::numeric_limits<std::uint64_t>::max() - total) return std::nullopt;
    return start + total;
}

// True when the bytes present of a fragment header whose size field says `declaredSize` (more
// than is there) are the start of one: its parts (a frame number box, a track fragment), each
// within the declared size, as far as the file reaches. Media data where a part should follow
// means the size field claims more than the header holds.
bool isTornFragmentHeader(std::string_view present, std::uint64_t declaredSize) {
    std::size_t at = kBoxHeaderBytes;
    while (at < present.size()) {
        if (present.size() - at < kBoxHeaderBytes) return true;  // a part's header cut short
        const std::uint64_t size = readBigEndian(present.substr(at, 4));
        const std::string_view type = present.substr(at + 4, 4);
        if (type != "mfhd" && type != "traf") return false;
        if (size < kBoxHeaderBytes || at + size > declaredSize) return false;
        if (at + size > present.size()) return true;  // the file stops inside this part
        at += size;
    }
    return true;
}

// True when the `count` (fewer than 8) bytes at `offset` can be the start of a fragment
// header's box header: the leading bytes of a size below 64 KiB, then of its type.
bool isTornBoxHeader(int fd, std::uint64_t offset, std::uint64_t count) {
    const std::optional<std::string> present = readAt(fd, offset, count);
    if (!present) return false;
    for (std::size_t i = 0; i < present->size(); ++i) {
        const char expected = i < 2 ? '\0' : i < 4 ? (*present)[i] : kFragmentHeader[i - 4];
        if ((*present)[i] != expected) return false;
    }
    return true;
}

// The outcome of the fragment at `offset` whose header declares `declaredSize` bytes.
struct FragmentEnd {
    bool torn = false;       // the file stops inside it
    std::uint64_t next = 0;  // where the box after it begins, when it is whole
};

// The fragment at `offset`: whole, torn, or none when it is damaged.
std::optional<FragmentEnd> fragmentAt(int fd, std::uint64_t offset, std::uint64_t declaredSize,
                                      std::uint64_t fileSize) {
    if (declaredSize > kMaximumFragmentHeaderBytes) return std::nullopt;
    const std::uint64_t left = fileSize - offset;
    if (declaredSize > left) {
        const std::optional<std::string> present = readAt(fd, offset, left);
        if (!present || !isTornFragmentHeader(*present, declaredSize)) return std::nullopt;
        return FragmentEnd{.torn = true};
    }
    const std::optional<std::string> header = readAt(fd, offset, declaredSize);
    if (!header) return std::nullopt;
    const std::optional<std::uint64_t> mediaEnd = mediaEndOf(*header, offset);
    if (!mediaEnd) return std::nullopt;
    // The writer puts the samples in a media data box right after their header, which must
    // say as much: a run that ends before the box's own header does is no run of it.
    const std::uint64_t mediaData = offset + declaredSize;
    if (*mediaEnd < mediaData + kBoxHeaderBytes) return std::nullopt;
    const std::uint64_t mediaDataSize = *mediaEnd - mediaData;
    if (mediaDataSize > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::string expected(4, '\0');
    for (int i = 0; i < 4; ++i) expected[i] = char((mediaDataSize >> (8 * (3 - i))) & 0xff);
    expected += kMediaData;
    const std::uint64_t presentHeader =
        std::min<std::uint64_t>(kBoxHeaderBytes, fileSize - mediaData);
    const std::optional<std::string> present = readAt(fd, mediaData, presentHeader);
    if (!present || *present != expected.substr(0, presentHeader)) return std::nullopt;
    if (*mediaEnd > fileSize) return FragmentEnd{.torn = true};
    return FragmentEnd{.next = *mediaEnd};
}

// Where the torn fragment the file stops inside begins; none when the file is whole, damaged or
// not of the writer's form.
std::optional<std::uint64_t> tornFragmentStart(int fd, std::uint64_t fileSize) {
    std::uint64_t offset = 0;
    bool sawMovie = false;  // a fragment needs the movie header before it
    while (offset < fileSize) {
        const std::uint64_t left = fileSize - offset;
        if (left < kBoxHeaderBytes) {
            if (sawMovie && isTornBoxHeader(fd, offset, left)) return offset;
            return std::nullopt;
        }
        const std::optional<std::string> header = readAt(fd, offset, kBoxHeaderBytes);
        if (!header) return std::nullopt;
        const std::string type = header->substr(4, 4);
        if (offset == 0 && type != "ftyp") return std::nullopt;  // not an MP4 file
        std::uint64_t size = readBigEndian(std::string_view(*header).substr(0, 4));
        if (type == kFragmentHeader) {
            if (!sawMovie || size < kBoxHeaderBytes) return std::nullopt;
            const std::optional<FragmentEnd> fragment = fragmentAt(fd, offset, size, fileSize);
            if (!fragment) return std::nullopt;
            if (fragment->torn) return offset;
            offset = fragment->next;
            continue;
        }
        std::uint64_t headerBytes = kBoxHeaderBytes;
        if (size == 1) {  // a 64-bit size follows the type
            if (left < kLargeBoxHeaderBytes) return std::nullopt;
            const std::optional<std::string> large = readAt(fd, offset + kBoxHeaderBytes, 8);
            if (!large) return std::nullopt;
            size = readBigEndian(*large);
            headerBytes = kLargeBoxHeaderBytes;
        }
        // A size of 0 ("to the end of the file") has no end to check; a box other than a
        // fragment that overruns the file is not a torn fragment.
        if (size < headerBytes || size > left) return std::nullopt;
        if (type == "moov") sawMovie = true;
        offset += size;
    }
    return std::nullopt;
}

}  // namespace torn_fragment

std::uint64_t lengthWithoutTornFragment(int fd, std::uint64_t fileSize) {
    return torn_fragment::tornFragmentStart(fd, fileSize).value_or(fileSize);
}

}  // namespace velto
