#pragma once

#include <string>

namespace velto {

// The number as people of the current locale write it (ICU's default locale, which follows
// LANG): 44100 is "44,100" in en_US, "44.100" in de_DE and "44100" in the POSIX locale that
// LANG=C.UTF-8 gives. Fractions are kept up to three digits.
std::string formatNumberInCurrentLocale(double value);

}  // namespace velto
