#pragma once

// What every fuzz target shares: the input as bytes of text, and the split of one input into
// two texts for targets that read two things at once.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace velto::fuzzing {

inline std::string_view inputText(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text before the first line feed and the text after it (empty when there is none).
inline std::pair<std::string_view, std::string_view> firstLineAndRest(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return {text, {}};
    return {text.substr(0, end), text.substr(end + 1)};
}

}  // namespace velto::fuzzing
