/*
 * Formats a double with ICU's number format for the default locale and returns UTF-8; if ICU
 * yields no formatter, std::to_string gives plain six-decimal text, so 44100 becomes
 * "44100.000000".
 */
#include "platform/NumberFormatting.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace velto {

std::string formatNumberInCurrentLocale(double value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    std::string text;
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString formatted;
    format->format(value, formatted);
    return formatted.toUTF8String(text);
}

}  // namespace velto
