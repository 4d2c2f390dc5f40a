/*
 * Reads RTF in one forward pass and gathers its body text as UTF-8. RtfReader splits the bytes
 * into braces, controls and literals, and keeps a stack of GroupState whose top decides whether
 * content counts as text and how it is decoded. Text goes to TextSink, which holds back 8-bit
 * bytes and a high surrogate until it is known what follows, and which hands byte runs to
 * CodePageDecoder. The font table has to come before the text that uses it, since the code page is
 * looked up as each byte arrives.
 */
#include "services/extraction/RtfReader.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/Text.h"

namespace velto {
namespace {

// The document's own group counts too, so the 513th group open at once throws.
constexpr std::size_t kMaximumGroupDepth = 512;
constexpr int kDefaultCodePage = 1252;
constexpr int kMaximumUnicodeFallback = 1'000;

// The state that RTF scopes to a group and restores when the group closes.
struct GroupState {
    bool skip = false;        // a destination whose content is not document text
    bool fontTable = false;   // inside \fonttbl: record each font's code page
    int unicodeFallback = 1;  // \ucN: characters that follow each \uN as its fallback
    int font = -1;            // \fN in force; -1 until the body selects one
};

// Font charsets that name a code page of their own. ANSI (0), default (1) and symbol (2)
// fonts use the document's code page.
int codePageOfCharset(int charset) {
    // The result 0 means that the charset names no page, and RtfReader::codePage() then falls back
    // to the document's.
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 254:
            return 437;
        case 255:
            return 850;
        default:
            return 0;
    }
}

// Decodes 8-bit text through ICU converters, opened once per code page. A code page ICU does
// not know is read as Windows-1252, the code page of nearly every RTF writer.
class CodePageDecoder {
  public:
    void decode(int codePage, std::string_view bytes, std::string& out) {
        UErrorCode status = U_ZERO_ERROR;
        // The constructor replaces malformed bytes instead of failing. A null converter makes ICU
        // use its default one.
        icu::UnicodeString text(bytes.data(), int32_t(bytes.size()), converter(codePage), status);
        if (U_FAILURE(status)) {
            // Only an allocation failure gets here; keep the text's place visible.
            appendUTF8(out, 0xFFFD);
            return;
        }
        text.toUTF8String(out);
    }

  private:
    struct Close {
        void operator()(UConverter* converter) const { ucnv_close(converter); }
    };
    using Converter = std::unique_ptr<UConverter, Close>;

    // Tries the possible ICU names in order and keeps the first that opens, so 1251 is found as
    // "windows-1251" before "cp1251" is tried. Null means that no name opened.
    static Converter open(int codePage) {
        std::vector<std::string> names;
        if (codePage == 10000) names.push_back("macintosh");
        if (codePage == 65001) names.push_back("UTF-8");
        for (const char* prefix : {"windows-", "cp", "ibm-"})
            names.push_back(prefix + std::to_string(codePage));
        for (const std::string& name : names) {
            UErrorCode status = U_ZERO_ERROR;
            Converter converter(ucnv_open(name.c_str(), &status));
            if (U_SUCCESS(status) && converter) return converter;
        }
        return nullptr;
    }

    UConverter* converter(int codePage) {
        auto found = converters_.find(codePage);
        // A failed open is stored as null as well, so an unknown code page is searched for only
        // once.
        if (found == converters_.end()) found = converters_.emplace(codePage, open(codePage)).first;
        if (found->second) return found->second.get();
        // Recurses at most once: an unknown page asks for the default, and the default itself
        // gives null instead of asking again.
        return codePage == kDefaultCodePage ? nullptr : converter(kDefaultCodePage);
    }

    std::map<int, Converter> converters_;
};

// Collects the text in order. Bytes wait until something else is written, so that a
// multi-byte character spread over several \'hh escapes and literal bytes is decoded whole.
class TextSink {
  public:
    // Queues a byte with its code page. In code page 932 the escapes \'82\'a0 wait here together
    // and decode as the single character U+3042; decoded one by one they would be lost.
    void addByte(unsigned char byte, int codePage) {
        resolveHighSurrogate();
        // One run holds bytes of one code page only, so a change of font decodes what is waiting
        // first.
        if (!pendingBytes_.empty() && codePage != pendingCodePage_) flushBytes();
        pendingCodePage_ = codePage;
        pendingBytes_.push_back(char(byte));
    }

    void addCodePoint(char32_t codePoint) {
        flushBytes();
        resolveHighSurrogate();
        appendUTF8(out_, codePoint);
    }

    // \uN gives UTF-16 code units; a pair of them is one character.
    void addUTF16Unit(char32_t unit) {
        // Waiting bytes come earlier in the document, so they must be written before this unit. As
        // addByte settles the surrogate in turn, bytes and a surrogate never wait at the same
        // time.
        flushBytes();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A second high surrogate in a row leaves the first without a partner, so that one
            // becomes U+FFFD.
            resolveHighSurrogate();
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) {
            appendUTF8(out_, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            highSurrogate_ = 0;
        } else {
            resolveHighSurrogate();
            appendUTF8(out_, unit);  // a lone low surrogate becomes U+FFFD
        }
    }

    // Decodes the waiting run and appends it. Everything that writes to out_ directly has to call
    // this first, or the text would come out of order.
    void flushBytes() {
        if (pendingBytes_.empty()) return;
        decoder_.decode(pendingCodePage_, pendingBytes_, out_);
        pendingBytes_.clear();
    }

    // Ends the text: the last run and an unpaired surrogate are still written. The sink is not
    // meant to be used again, because its buffer is moved out.
    std::string take() {
        flushBytes();
        resolveHighSurrogate();
        return std::move(out_);
    }

  private:
    void resolveHighSurrogate() {
        if (!highSurrogate_) return;
        appendUTF8(out_, 0xFFFD);
        highSurrogate_ = 0;
    }

    CodePageDecoder decoder_;
    std::string out_;
    std::string pendingBytes_;
    int pendingCodePage_ = kDefaultCodePage;
    // A high surrogate waiting for its partner; 0 when none is waiting.
    char32_t highSurrogate_ = 0;
};

// Groups whose content is not document text even without a \* mark.
bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "annotation",   "atnauthor",
        "atnid",        "bkmkend",
        "bkmkstart",    "colortbl",
        "datastore",    "fldinst",
        "fonttbl",      "footer",
        "footerf",      "footerl",
        "footerr",      "footnote",
        "generator",    "header",
        "headerf",      "headerl",
        "headerr",      "info",
        "latentstyles", "listoverridetable",
        "listtable",    "nonshppict",
        "objclass",     "objdata",
        "objname",      "pict",
        "private",      "revtbl",
        "rsidtbl",      "rxe",
        "stylesheet",   "tc",
        "themedata",    "txe",
        "xe",           "filetbl",
        "pgdsctbl",     "colorschememapping",
    };
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Control words that stand for one character.
char32_t characterOfWord(std::string_view word) {
    struct Entry {
        std::string_view word;
        char32_t character;
    };
    static constexpr Entry kCharacters[] = {
        {"par", U'\n'},           {"line", U'\n'},        {"sect", U'\n'},
        {"page", U'\n'},          {"row", U'\n'},         {"nestrow", U'\n'},
        {"tab", U'\t'},           {"cell", U'\t'},        {"nestcell", U'\t'},
        {"emdash", U'\u2014'},    {"endash", U'\u2013'},  {"emspace", U'\u2003'},
        {"enspace", U'\u2002'},   {"qmspace", U'\u2005'}, {"bullet", U'\u2022'},
        {"lquote", U'\u2018'},    {"rquote", U'\u2019'},  {"ldblquote", U'\u201C'},
        {"rdblquote", U'\u201D'}, {"zwj", U'\u200D'},     {"zwnj", U'\u200C'},
        {"ltrmark", U'\u200E'},   {"rtlmark", U'\u200F'},
    };
    for (const Entry& entry : kCharacters)
        if (entry.word == word) return entry.character;
    // 0 means no match, which handleBodyWord reads as false.
    return 0;
}

bool isLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for anything but a hex digit, which readHexByte uses to reject a broken escape.
int hexValue(unsigned char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The parser itself. It keeps a view of the input, so the bytes must outlive it, and position_
// only moves forward, which makes an instance good for one read().
class RtfReader {
  public:
    explicit RtfReader(std::string_view bytes) : bytes_(bytes) {}

    std::string read() {
        skipLeadingWhiteSpace();
        // The position stays on the brace, so the loop opens the document's group first. From then
        // on groups_ is not empty while content is handled, which group() relies on.
        if (bytes_.substr(position_, 5) != "{\\rtf")
            throw RtfReadError("The file is not an RTF document.");
        while (position_ < bytes_.size()) {
            auto c = static_cast<unsigned char>(bytes_[position_++]);
            switch (c) {
                case '{':
                    openGroup();
                    break;
                case '}':
                    closeGroup();
                    // Whatever follows the closing brace of the document is ignored.
                    if (groups_.empty()) return sink_.take();  // the document's own group
                    break;
                case '\\':
                    readControl();
                    break;
                case '\r':
                case '\n':
                    break;  // line breaks of the file are not text
                default:
                    readLiteral(c);
                    break;
            }
        }
        return sink_.take();
    }

  private:
    void skipLeadingWhiteSpace() {
        while (position_ < bytes_.size() &&
               (bytes_[position_] == ' ' || bytes_[position_] == '\t' ||
                bytes_[position_] == '\r' || bytes_[position_] == '\n'))
            ++position_;
    }

    GroupState& group() { return groups_.back(); }

    void openGroup() {
        fallbackToSkip_ = 0;
        if (groups_.size() >= kMaximumGroupDepth)
            throw RtfReadError("The RTF document nests its groups too deeply to be read.");
        groups_.push_back(groups_.empty() ? GroupState{} : group());
    }

    void closeGroup() {
        fallbackToSkip_ = 0;
        if (!groups_.empty()) groups_.pop_back();
    }

    // The fallback characters after \uN are counted per character, an escape counting as one.
    bool consumedAsFallback() {
        // Callers test this before anything else, so that a skipped item is counted exactly once
        // and has no other effect.
        if (fallbackToSkip_ == 0) return false;
        --fallbackToSkip_;
        return true;
    }

    int codePage() {
        // A font's own page wins, then the document's, then Windows-1252. A stored 0 and a font
        // missing from the table both lead to the document's page.
        int documentCodePage = documentCodePage_ > 0 ? documentCodePage_ : kDefaultCodePage;
        auto font = fontCodePages_.find(group().font);
        if (font == fontCodePages_.end() || font->second <= 0) return documentCodePage;
        return font->second;
    }

    void readLiteral(unsigned char c) {
        if (consumedAsFallback() || group().skip) return;
        if (c == '\t') {
            sink_.addCodePoint(U'\t');
        } else if (c >= 0x20) {
            // Bytes from 0x20 up may be part of a multi-byte character, so they go to the sink
            // undecoded. Lower control bytes other than tab are dropped.
            sink_.addByte(c, codePage());
        }
    }

    void readControl() {
        // A backslash as the very last byte has nothing to introduce and is dropped.
        if (position_ >= bytes_.size()) return;
        auto c = static_cast<unsigned char>(bytes_[position_]);
        if (isLetter(c)) {
            readControlWord();
        } else {
            ++position_;
            readControlSymbol(c);
        }
    }

    void readControlSymbol(unsigned char symbol) {
        // Handled before the fallback check, because the two hex digits must be consumed even when
        // the escape is skipped. Otherwise they would show up as text.
        if (symbol == '\'') {
            readHexByte();
            return;
        }
        if (symbol == '*') {
            // The mark applies to the whole group and those nested in it; no word clears it, only
            // the closing brace does.
            group().skip = true;  // an optional destination this reader does not know
            return;
        }
        if (consumedAsFallback() || group().skip) return;
        switch (symbol) {
            case '\\':
            case '{':
            case '}':
                sink_.addCodePoint(symbol);
                break;
            case '~':
                sink_.addCodePoint(U'\u00A0');
                break;
            case '_':
                sink_.addCodePoint(U'\u2011');
                break;
            case '\r':
            case '\n':
                sink_.addCodePoint(U'\n');
                break;  // "\" at a line end is \par
            default:
                break;  // optional hyphen, index marks and unknown symbols carry no text
        }
    }

    void readHexByte() {
        int high = position_ < bytes_.size() ? hexValue(bytes_[position_]) : -1;
        int low = position_ + 1 < bytes_.size() ? hexValue(bytes_[position_ + 1]) : -1;
        // Without two hex digits nothing more is consumed, and the bytes that follow are read as
        // ordinary input.
        if (high < 0 || low < 0) return;
        position_ += 2;
        if (consumedAsFallback() || group().skip) return;
        // For \'e9 high is 14 and low is 9, which gives byte 0xE9, an e with acute accent in
        // Windows-1252.
        sink_.addByte(static_cast<unsigned char>(high << 4 | low), codePage());
    }

    void readControlWord() {
        std::size_t start = position_;
        while (position_ < bytes_.size() && isLetter(bytes_[position_])) ++position_;
        std::string_view word = bytes_.substr(start, position_ - start);
        bool negative = false;
        // A hyphen is a sign only before a digit. In "\par-x" it stays in the input and becomes
        // text.
        if (position_ + 1 < bytes_.size() && bytes_[position_] == '-' &&
            isDigit(bytes_[position_ + 1])) {
            negative = true;
            ++position_;
        }
        bool hasParameter = false;
        std::int64_t parameter = 0;
        while (position_ < bytes_.size() && isDigit(bytes_[position_])) {
            hasParameter = true;
            // Parameters are 16- or 32-bit numbers; longer digit runs are clamped, not wrapped.
            parameter = std::min<std::int64_t>(parameter * 10 + (bytes_[position_] - '0'),
                                               std::int64_t(INT32_MAX) + 1);
            ++position_;
        }
        // Just one space belongs to the control word; a second one is text.
        if (position_ < bytes_.size() && bytes_[position_] == ' ') ++position_;  // delimiter
        if (negative) parameter = -parameter;
        handleWord(word, hasParameter, parameter);
    }

    void handleWord(std::string_view word, bool hasParameter, std::int64_t parameter) {
        // Comes before the fallback and skip checks, since the data has to be jumped over even
        // inside a skipped picture. The delimiter is already consumed, so position_ is at the
        // first data byte, and the jump stops at the end of the input.
        if (word == "bin") {
            // Binary data is never text, and its bytes must not be read as RTF.
            auto length = std::uint64_t(std::max<std::int64_t>(parameter, 0));
            position_ += std::min<std::uint64_t>(length, bytes_.size() - position_);
            return;
        }
        // A control word counts as one fallback character and then has no effect.
        if (consumedAsFallback()) return;
        // Checked even when the group is already skipped, so that a font table marked with \* is
        // still recognised.
        if (isSkippedDestination(word)) {
            group().skip = true;
            if (word == "fonttbl") group().fontTable = true;
            return;
        }
        // Must come before the skip test: a font table group is skipped too, and its code pages
        // would otherwise never be recorded.
        if (group().fontTable) {
            recordFontTableWord(word, hasParameter, parameter);
            return;
        }
        if (group().skip) return;
        handleBodyWord(word, hasParameter, parameter);
    }

    // In {\f0\fcharset204 Name;} the word \f0 sets tableFont_ to 0 and \fcharset204 stores 1251
    // for it. The name itself is literal text and is dropped because the group is skipped.
    void recordFontTableWord(std::string_view word, bool hasParameter, std::int64_t parameter) {
        if (!hasParameter) return;
        if (word == "f") {
            tableFont_ = int(parameter);
        } else if (word == "fcharset") {
            fontCodePages_[tableFont_] = codePageOfCharset(int(parameter));
        } else if (word == "cpg" && parameter > 0) {
            // A later \cpg replaces the page that \fcharset gave the same font.
            fontCodePages_[tableFont_] = int(parameter);
        }
    }

    void handleBodyWord(std::string_view word, bool hasParameter, std::int64_t parameter) {
        if (word == "u" && hasParameter) {
            // Values are signed 16-bit; negative ones name the upper half of the range.
            std::int64_t unit = parameter < 0 ? parameter + 65536 : parameter;
            sink_.addUTF16Unit(unit >= 0 && unit <= 0xFFFF ? char32_t(unit) : U'\uFFFD');
            fallbackToSkip_ = group().unicodeFallback;
        } else if (word == "uc" && hasParameter) {
            group().unicodeFallback =
                int(std::clamp<std::int64_t>(parameter, 0, kMaximumUnicodeFallback));
        } else if (word == "f" && hasParameter) {
            group().font = int(parameter);
        } else if (word == "ansicpg" && hasParameter && parameter > 0) {
            documentCodePage_ = int(parameter);
        } else if (word == "ansi") {
            documentCodePage_ = 1252;
        } else if (word == "mac") {
            documentCodePage_ = 10000;
        } else if (word == "pc") {
            documentCodePage_ = 437;
        } else if (word == "pca") {
            documentCodePage_ = 850;
        } else if (char32_t character = characterOfWord(word)) {
            // Words without an entry in the table are ignored, so unknown formatting leaves no
            // trace in the text.
            sink_.addCodePoint(character);
        }
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
    std::vector<GroupState> groups_;
    TextSink sink_;
    int fallbackToSkip_ = 0;
    // 0 until the document names a code page.
    int documentCodePage_ = 0;
    // The font that the table entry being read describes, separate from the font selected in the
    // body.
    int tableFont_ = -1;
    std::map<int, int> fontCodePages_;
};

}  // namespace

std::string readRtfText(std::string_view bytes) {
    return RtfReader(bytes).read();
}

}  // namespace velto
