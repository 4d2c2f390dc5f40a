#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

namespace velto {

// The number of user-perceived characters (extended grapheme clusters) of UTF-8 text, counted
// up to `stopAfter`: a caller that only compares against a limit passes limit + 1 and never
// pays for walking the rest of a long text.
std::size_t graphemeCount(std::string_view text,
                          std::size_t stopAfter = std::numeric_limits<std::size_t>::max());

}  // namespace velto
