#include "services/university/FileSizeText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace velto {

namespace {

struct Unit {
    std::string_view name;
    int fractionDigits;
};

constexpr std::array<Unit, 6> kUnits = {{
    {"KB", 0},
    {"MB", 1},
    {"GB", 2},
    {"TB", 2},
    {"PB", 2},
    {"EB", 2},
}};

std::string grouped(std::string digits) {
    for (int index = int(digits.size()) - 3; index > 0; index -= 3)
        digits.insert(std::size_t(index), ",");
    return digits;
}

// The value rounded to `fractionDigits`, with digit groups and without trailing zeros.
std::string decimalText(double value, int fractionDigits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
    std::string text = buffer;
    std::string fraction;
    if (auto point = text.find('.'); point != std::string::npos) {
        fraction = text.substr(point + 1);
        text.resize(point);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    text = grouped(text);
    return fraction.empty() ? text : text + "." + fraction;
}

double roundedTo(double value, int fractionDigits) {
    double scale = std::pow(10.0, fractionDigits);
    return std::round(value * scale) / scale;
}

}  // namespace

std::string fileSizeText(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    std::string sign = bytes < 0 ? "-" : "";
    // The magnitude as an unsigned value, so the most negative count has one too.
    std::uint64_t magnitude = bytes < 0 ? 0 - std::uint64_t(bytes) : std::uint64_t(bytes);
    if (magnitude < 1000)
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    double scaled = double(magnitude);
    std::size_t unit = 0;
    scaled /= 1000.0;
    while (unit + 1 < kUnits.size() && scaled >= 1000.0) {
        scaled /= 1000.0;
        ++unit;
    }
    // 999,999 bytes round to 1,000 KB; show that as the next unit, as file browsers do.
    if (unit + 1 < kUnits.size() && roundedTo(scaled, kUnits[unit].fractionDigits) >= 1000.0) {
        scaled /= 1000.0;
        ++unit;
    }
    return sign +
           decimalText(roundedTo(scaled, kUnits[unit].fractionDigits),
                       kUnits[unit].fractionDigits) +
           " " + std::string(kUnits[unit].name);
}

}  // namespace velto
