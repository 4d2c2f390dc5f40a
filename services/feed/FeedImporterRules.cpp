// The value rules of the lecture feed format, as FeedImporter's type-level validators.

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "platform/Sha256.h"
#include "platform/Text.h"
#include "platform/UnicodeStrings.h"
#include "services/feed/FeedImporter.h"
#include "services/retrieval/AcceptedTranscript.h"

namespace velto {

namespace {

// Checks the values of a lecture feed generation against fixed bounds and reads the date part out
// of older recording file names. Small predicates in the unnamed namespace answer yes or no, and
// the public validators turn a no into FeedImportError::invalid with a label for the group of
// values that failed. The validators keep no state between calls, so they can run in any order;
// the one lasting object is the compiled timestamp pattern. Text limits count UTF-8 bytes, not
// characters.
constexpr std::size_t kIdentifierMaximumBytes = 256;
constexpr std::size_t kRecordingFileNameMaximumBytes = 512;
constexpr std::uint64_t kRecordingMaximumBytes = 107'374'182'400;  // 100 GiB
constexpr std::size_t kStatusFactMaximumBytes = 256;
// Inclusive limit on a cue's or event's end: 604800.0 passes, anything later fails.
constexpr double kLatestTranscriptTime = 604'800;  // seven days, in seconds
constexpr std::size_t kSpeakerMaximumBytes = 256;
constexpr std::size_t kAudioEventTextMaximumBytes = 65'536;
constexpr std::size_t kCueTextMaximumBytes = 1'048'576;
// A transcript the import takes but retrieval refused would import "successfully" and then
// never be shown, searched or cited.
static_assert(kMaximumCueTextBytes >= kCueTextMaximumBytes,
              "retrieval reads every cue text the lecture feed may send");

// True when the text is valid UTF-8 and holds no scalar of the control (Cc) or format (Cf)
// categories.
bool hasNoControlCharacters(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The narrowing is harmless because isBoundedPlainText compares the size with its limit before
    // it calls this.
    const auto length = std::int32_t(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // U8_NEXT moves the offset past the sequence it read and yields a negative value for
        // malformed UTF-8.
        if (scalar < 0) return false;
        const auto category = u_charType(scalar);
        // Tabs and line breaks are Cc. Cf includes invisible characters such as the zero-width
        // joiner U+200D, so a name with an emoji joined by it is refused.
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return false;
    }
    return true;
}

bool isBoundedPlainText(std::string_view text, std::size_t maximumBytes) {
    return !text.empty() && text.size() <= maximumBytes && hasNoControlCharacters(text);
}

bool endsWithRecordingExtension(std::string_view filename) {
    // Lower-casing can only turn ASCII letters into "m" and "a" here, so comparing the last
    // four bytes ASCII-case-insensitively is the whole rule.
    return endsWithIgnoringASCIICase(filename, ".m4a");
}

// Separators are refused, so an accepted name is a single path component.
bool validRecordingFileName(std::string_view filename) {
    return filename.size() <= kRecordingFileNameMaximumBytes &&
           filename.find_first_of("/\\") == std::string_view::npos &&
           isBoundedPlainText(filename, kRecordingFileNameMaximumBytes) &&
           endsWithRecordingExtension(filename);
}

bool validStatusFact(std::string_view fact) {
    return isBoundedPlainText(fact, kStatusFactMaximumBytes);
}

// Finiteness is tested first, which keeps NaN out of the comparisons. No upper limit on start is
// needed, since both callers also require start not to exceed end.
bool validTimes(double start, double end) {
    return std::isfinite(start) && std::isfinite(end) && start >= 0 && end <= kLatestTranscriptTime;
}

// Starts may repeat and cues may overlap, but none may start before its predecessor: starts 5, 5
// pass, 5, 4.9 fail. A cue must have a positive length.
bool validCue(const FeedCue& cue, double previousStart) {
    return validTimes(cue.start, cue.end) && previousStart <= cue.start && cue.start < cue.end &&
           !isBlank(cue.text) && cue.text.size() <= kCueTextMaximumBytes &&
           (!cue.speaker || cue.speaker->size() <= kSpeakerMaximumBytes);
}

// Looser than validCue: an event may have zero length and empty text.
bool validAudioEvent(const FeedAudioEvent& event, double previousStart) {
    return validTimes(event.start, event.end) && previousStart <= event.start &&
           event.start <= event.end && event.text.size() <= kAudioEventTextMaximumBytes;
}

// Compiled once; matchers made from a shared pattern are independent.
const icu::RegexPattern& legacyTimestampPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"_\\d{4}-\\d{2}-\\d{2}_\\d{4}\\.m4a$"), 0, parseError, status));
        // Throwing here leaves the static uninitialised, so the next call compiles again.
        if (U_FAILURE(status)) throw std::logic_error("legacy timestamp pattern");
        return compiled;
    }();
    return *pattern;
}

}  // namespace

std::optional<std::string> FeedImporter::legacyTimestamp(std::string_view filename) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so the string must outlive the
    // matcher.
    const icu::UnicodeString name = unicodeFromUTF8(filename);
    std::unique_ptr<icu::RegexMatcher> matcher(legacyTimestampPattern().matcher(name, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString matched = matcher->group(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text = utf8FromUnicode(matched);
    // Without the leading "_" (one byte) and the trailing ".m4a" (four bytes).
    return text.substr(1, text.size() - 5);
}

void FeedImporter::validateIdentifier(std::string_view value, const std::string& label) {
    if (!isBoundedPlainText(value, kIdentifierMaximumBytes)) throw FeedImportError::invalid(label);
}

SourceIdentity FeedImporter::validatedIdentity(const Text& filename, std::uint64_t sizeBytes,
                                               const Text& sha256) {
    // Zero bytes is refused and exactly 100 GiB is accepted.
    if (!validRecordingFileName(filename) || sizeBytes < 1 || sizeBytes > kRecordingMaximumBytes ||
        !validDigest(sha256)) {
        throw FeedImportError::invalid("recording source identity");
    }
    return SourceIdentity{.filename = filename, .sizeBytes = sizeBytes, .sha256 = sha256};
}

void FeedImporter::validateStatus(const FeedStatus& status) {
    if (!validStatusFact(status.processing) || !validStatusFact(status.quality) ||
        !validStatusFact(status.drivePublication) || !validStatusFact(status.externalIngestion)) {
        throw FeedImportError::invalid("status fact");
    }
}

void FeedImporter::validateCues(const std::vector<FeedCue>& cues,
                                const std::vector<FeedAudioEvent>& events) {
    // A transcript needs at least one cue, while the event list may be empty. Too many events is
    // also reported as "cue count".
    if (cues.empty() || cues.size() > kFeedMaximumCues || events.size() > kFeedMaximumAudioEvents) {
        throw FeedImportError::invalid("cue count");
    }
    // Minus infinity lets the first cue pass the order test, leaving its lower bound to
    // validTimes.
    double previousStart = -std::numeric_limits<double>::infinity();
    for (const FeedCue& cue : cues) {
        if (!validCue(cue, previousStart))
            throw FeedImportError::invalid("spoken cue interval/text");
        previousStart = cue.start;
    }
    // Starting afresh keeps the lists independent: the first event may begin before the last cue.
    previousStart = -std::numeric_limits<double>::infinity();
    for (const FeedAudioEvent& event : events) {
        if (!validAudioEvent(event, previousStart)) {
            throw FeedImportError::invalid("audio event interval/text");
        }
        previousStart = event.start;
    }
}

std::string FeedImporter::digest(std::string_view bytes) {
    return Sha256::hexDigest(bytes);
}

bool FeedImporter::validDigest(std::string_view text) {
    return isLowercaseHexDigest(text);
}

}  // namespace velto
