#pragma once

#include <cstdint>
#include <string>

namespace velto {

// A byte count as a file browser shows it: decimal units ("1 KB" is 1,000 bytes), whole
// bytes and kilobytes, one decimal for megabytes and two for larger units (trailing zeros
// dropped), digit groups of three, "Zero KB" for nothing: "532 bytes", "1 byte", "12 KB",
// "1.5 MB", "2.34 GB".
std::string fileSizeText(std::int64_t bytes);

}  // namespace velto
