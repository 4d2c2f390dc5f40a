#include "platform/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/UnicodeStrings.h"

namespace velto {

std::size_t graphemeCount(std::string_view text, std::size_t stopAfter) {
    // In plain ASCII every byte is one cluster, except CR LF, which is one cluster of two.
    bool simpleASCII = true;
    for (unsigned char byte : text) simpleASCII = simpleASCII && byte < 0x80 && byte != '\r';
    if (simpleASCII) return std::min(text.size(), stopAfter);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString unicode = unicodeFromUTF8(text);
    if (U_FAILURE(status)) return std::min(std::size_t(unicode.countChar32()), stopAfter);
    breaks->setText(unicode);
    std::size_t count = 0;
    breaks->first();
    while (count < stopAfter && breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

}  // namespace velto
