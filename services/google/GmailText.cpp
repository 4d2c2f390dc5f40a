// The readable text of a Gmail message: a depth-first walk of its MIME tree that prefers
// plain text among alternatives, joins the texts of mixed parts, fetches text parts Gmail
// stores separately, decodes base64url and charsets, and reduces HTML to its visible text.
// One budget bounds the whole walk of a message, whatever Gmail returns.

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/Base64.h"
#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

// Inclusive bound on a single step: parsePartPath accepts 512 and refuses 513.
constexpr std::int64_t kMaximumPathIndex = 512;
// Counts every step of a path, the leading 0 for the payload included.
constexpr std::size_t kMaximumPathLength = 32;

// Lets a unique_ptr own the converter, so each early return in decodeCharset still closes it.
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The ICU converter name of a charset label, when ICU knows it as an IANA or MIME name.
std::optional<std::string> knownCharset(const std::string& label) {
    for (const char* standard : {"IANA", "MIME"}) {
        // Fresh on each pass, because ICU functions do nothing when handed a status that already
        // holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        const char* name = ucnv_getCanonicalName(label.c_str(), standard, &status);
        if (U_SUCCESS(status) && name) return std::string(name);
    }
    return std::nullopt;
}

// Strips runs of either quote character from both ends without asking that they pair up, and
// returns a copy that no longer depends on the view.
std::string withoutQuotes(std::string_view text) {
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    return std::string(text);
}

// The pieces are views into the caller's text and must not outlive it. Leading, trailing and
// doubled separators add nothing: ".0..2." split at '.' gives "0" and "2".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop ends because a last piece sets end to the size and start to one past it. For "a;"
    // the final pass starts at 2, finds nothing, adds no piece and moves start to 3.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A part without a type gives an empty string, which matches no branch of readableText, so such a
// part yields no text.
std::string lowercasedType(const Client::MailPart& part) {
    return part.mimeType ? lowercased(*part.mimeType) : std::string();
}

bool isTrimmable(char32_t c) {
    return c == U'.' || u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

}  // namespace

Client::MailBody Client::storedBody(std::string_view messageID, std::string_view attachmentID,
                                    const std::stop_token& stop) const {
    // Both identifiers are checked before they become segments of the request path.
    checkID(messageID);
    checkID(attachmentID);
    return fetch<MailBody>(mailHost,
                           std::string(mailRoot) + "/messages/" + std::string(messageID) +
                               "/attachments/" + std::string(attachmentID),
                           {}, documentLimit, stop);
}

// Recursive, but never deeper than 32 levels: the depth is checked before any child is read.
std::optional<std::string> Client::readableText(const MailPart& part, std::string_view messageID,
                                                std::int64_t depth, BodyBudget& budget,
                                                std::stop_token stop) const {
    // Every visited part is charged before its type is known, so attachments and unreadable types
    // count as well. The budget is passed by reference, which makes siblings and nested levels
    // draw on the same totals.
    if (budget.remainingParts < 1) failWith("This message has too many MIME parts.");
    --budget.remainingParts;
    if (depth > kMaximumPartDepth) failWith(kTooDeep);
    // Tested before the type, so an attached text file is not taken for the words of the message.
    if (part.isAttachment()) return std::nullopt;

    const std::string type = lowercasedType(part);
    if (type.starts_with("multipart/")) {
        // Stands in for a missing child list, so that a multipart part without children yields no
        // text.
        const std::vector<MailPart> none;
        const std::vector<MailPart>& children = part.parts ? *part.parts : none;
        if (type == "multipart/alternative") {
            // Plain text first, in message order, then the others in message order; the first
            // alternative with text wins and the rest are never read.
            std::vector<const MailPart*> ordered;
            // Only a direct text/plain child moves ahead; a nested multipart that contains plain
            // text stays in the second group. Children typed html, plain, related are tried as
            // plain, html, related.
            for (const MailPart& child : children)
                if (lowercasedType(child) == "text/plain") ordered.push_back(&child);
            for (const MailPart& child : children)
                if (lowercasedType(child) != "text/plain") ordered.push_back(&child);
            // A child that gives no text, such as a blank plain version, lets the next one be
            // tried. Whatever it took from the budget stays spent.
            for (const MailPart* child : ordered)
                if (auto text = readableText(*child, messageID, depth + 1, budget, stop))
                    return text;
            return std::nullopt;
        }
        // Any other multipart type keeps message order. Children without text are left out, so
        // they add no stray blank lines to the result.
        std::vector<std::string> texts;
        for (const MailPart& child : children)
            if (auto text = readableText(child, messageID, depth + 1, budget, stop))
                texts.push_back(std::move(*text));
        if (texts.empty()) return std::nullopt;
        return joined(texts, "\n\n");
    }
    // A message/rfc822 part also ends here, so the parts of a forwarded message are not entered.
    if (type != "text/plain" && type != "text/html") return std::nullopt;
    if (!part.body) return std::nullopt;
    const MailBody& body = *part.body;
    // The declared size is compared first, so a part known to be too large costs neither a
    // download nor a decode.
    if (body.size && budget.remainingTextBytes < *body.size)
        failWith("This message exceeds the 16 MiB text limit.");

    std::string bytes;
    // Inline data wins over a stored copy; an empty string counts as no data and falls through to
    // the attachment identifier.
    if (body.data && !body.data->empty()) {
        bytes = decodeBase64(*body.data, body.size);
    } else {
        if (!body.attachmentId) return std::nullopt;
        if (budget.remainingStoredParts < 1)
            failWith("This message has too many separately stored text parts.");
        --budget.remainingStoredParts;
        MailBody stored = storedBody(messageID, *body.attachmentId, stop);
        if (!stored.data) failWith("Gmail omitted a message body part.");
        // Checked against what the message declared, not what the read says of itself.
        bytes = decodeBase64(*stored.data, body.size);
    }
    // Needed besides the earlier test because the declared size may be absent. The budget counts
    // decoded bytes before charset conversion and HTML reduction, not the length of the final
    // text.
    if (budget.remainingTextBytes < std::int64_t(bytes.size()))
        failWith("This message exceeds the 16 MiB text limit.");
    budget.remainingTextBytes -= std::int64_t(bytes.size());

    // The charset is a parameter of the full header; the type taken from mimeType serves only to
    // choose the branch.
    auto contentType = part.header("Content-Type");
    auto text = decodeCharset(
        bytes, charset(contentType ? std::optional<std::string>(*contentType) : std::nullopt));
    if (!text) failWith("The message character encoding could not be read.");
    if (type == "text/html") text = visibleHTML(*text);
    std::string trimmed = trimWhitespace(*text);
    // Blank text is reported as none, which lets an alternative fall back to its next version and
    // keeps empty entries out of a join.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Without an expected size only the encoding is checked. With one, the decoded length must match
// exactly: 12 characters that decode to 9 bytes fail against a declared 10.
std::string Client::decodeBase64(std::string_view text,
                                 const std::optional<std::int64_t>& expectedSize) {
    auto bytes = base64URLDecode(text);
    if (!bytes || (expectedSize && std::int64_t(bytes->size()) != *expectedSize))
        failWith("Gmail returned incomplete attachment bytes.");
    return std::move(*bytes);
}

// Takes the first charset parameter whose label ICU knows; an unknown label is passed over, and
// UTF-8 is the answer when none fits. For `text/plain; charset="iso-8859-1"` the second piece
// splits into charset and the quoted label, which loses its quotes before the lookup.
std::string Client::charset(const std::optional<std::string>& contentType) {
    static const std::string kDefault = "UTF-8";
    if (!contentType) return kDefault;
    auto pieces = nonEmptyPieces(*contentType, ';');
    // The first piece is the media type itself.
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        std::string_view piece = pieces[index];
        std::size_t equals = piece.find('=');
        std::vector<std::string> halves;
        // Splits at the first '=' only, so a value may contain more of them. "charset=" leaves one
        // half and is skipped below.
        for (std::string_view half :
             {piece.substr(0, equals),
              equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1)})
            if (!half.empty()) halves.push_back(trimWhitespace(half));
        if (equals == std::string_view::npos || halves.size() != 2) continue;
        if (lowercased(halves[0]) != "charset") continue;
        if (auto known = knownCharset(withoutQuotes(halves[1]))) return *known;
    }
    return kDefault;
}

// Returns none for a charset ICU cannot open, for input too long for ICU's 32-bit lengths and for
// malformed bytes; readableText turns each into a failure.
std::optional<std::string> Client::decodeCharset(std::string_view bytes,
                                                 std::string_view charsetName) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(
        ucnv_open(std::string(charsetName).c_str(), &status));
    if (U_FAILURE(status)) return std::nullopt;
    // Bytes that are not valid in the charset are an error, never a replacement character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status) || bytes.size() > std::size_t(INT32_MAX)) return std::nullopt;
    // One UTF-16 unit per byte is enough for almost every charset; a charset that needs more
    // says how much, and the conversion runs once more with that room.
    icu::UnicodeString unicode;
    // The minimum is taken in size_t, before narrowing, because 16 more than a length near
    // INT32_MAX would not fit in int32_t.
    int32_t capacity = int32_t(std::min<std::size_t>(bytes.size() + 16, INT32_MAX));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second pass must clear the overflow status and the converter state left by the
        // first, or the conversion would not start again from the first byte.
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        UChar* buffer = unicode.getBuffer(capacity);
        if (!buffer) return std::nullopt;
        int32_t length = ucnv_toUChars(converter.get(), buffer, capacity, bytes.data(),
                                       int32_t(bytes.size()), &status);
        // The string is unusable until its buffer is released. After an overflow, length is the
        // room needed rather than the amount written, so zero is passed instead.
        unicode.releaseBuffer(U_SUCCESS(status) ? length : 0);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // One unit more than the text leaves room for the terminator: 100 bytes start with 116
            // units, and if 150 are needed the second pass gets 151.
            capacity = length + 1;
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        std::string out;
        unicode.toUTF8String(out);
        return out;
    }
    return std::nullopt;
}

// Turns a sender's name into a single path component. Separators become spaces rather than vanish,
// so words stay apart, and the ends are trimmed afterwards: "../notes.txt" becomes ".. notes.txt"
// and then "notes.txt".
std::string Client::filename(std::string_view name, std::string_view fallback) {
    std::u32string cleaned;
    for (char32_t c : toCodePoints(name)) {
        bool separator = c == U'/' || c == U':' || c == U'\\' || isControlCharacter(c);
        cleaned.push_back(separator ? U' ' : c);
    }
    std::size_t start = 0, end = cleaned.size();
    while (start < end && isTrimmable(cleaned[start])) ++start;
    while (end > start && isTrimmable(cleaned[end - 1])) --end;
    std::string result = prefixByGraphemes(
        fromCodePoints(std::u32string_view(cleaned).substr(start, end - start)), kFilenameBytes);
    // A name made only of dots, spaces and separators ends up here; the fallback is returned as
    // given, without cleaning.
    if (result.empty()) return std::string(fallback);
    return result;
}

// Reads a dotted path such as "0.1.2" into numbers. Whether the path starts at 0 and names an
// existing part is left to findPart.
std::optional<Client::PartPath> Client::parsePartPath(std::string_view text) {
    auto pieces = nonEmptyPieces(text, '.');
    if (pieces.empty() || pieces.size() > kMaximumPathLength) return std::nullopt;
    PartPath path;
    for (std::string_view piece : pieces) {
        long long index = 0;
        if (!readDecimal(piece, index) || index < 0 || index > kMaximumPathIndex)
            return std::nullopt;
        path.push_back(std::int64_t(index));
    }
    return path;
}

// The leading 0 stands for the payload itself, so "0" returns it and "0.1.2" returns the third
// child of its second child. The pointer refers into payload and is valid only as long as that is.
const Client::MailPart* Client::findPart(const MailPart& payload, const PartPath& path) {
    if (path.empty() || path.front() != 0) return nullptr;
    const MailPart* current = &payload;
    for (std::size_t step = 1; step < path.size(); ++step) {
        std::int64_t index = path[step];
        if (!current->parts || index < 0 || std::size_t(index) >= current->parts->size())
            return nullptr;
        current = &(*current->parts)[std::size_t(index)];
    }
    return current;
}

}  // namespace velto
