#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// One value of a property list: the key-value documents (Info.plist) in which an application
// bundle declares what it is.
struct PropertyListValue {
    enum class Kind { string, integer, real, boolean, date, data, array, dictionary };

    Kind kind = Kind::string;
    std::string text{};  // string: the text; date and data: the element's text as written
    std::int64_t integer = 0;
    double real = 0;  // integer and real: the number's floating value
    bool boolean = false;
    // array: the elements; dictionary: the values, in file order, beside their keys.
    std::vector<PropertyListValue> elements{};
    std::vector<std::string> keys{};

    // The value of a dictionary's key (the last one when a key repeats); none when the key is
    // absent or this is no dictionary.
    const PropertyListValue* member(std::string_view key) const;

    bool operator==(const PropertyListValue&) const = default;
};

// Reads an XML property list: a <plist> element around one value of the kinds <dict>,
// <array>, <string>, <integer>, <real>, <true/>, <false/>, <date> and <data>. Nothing is
// fetched from the network, no DTD is loaded, a document that declares anything of its own
// (entities in particular) is refused, and values nest at most kMaximumPropertyListDepth
// deep. None for anything else: a binary property list, malformed XML, an unknown element,
// an integer outside 64 bits.
inline constexpr int kMaximumPropertyListDepth = 64;
std::optional<PropertyListValue> parseXMLPropertyList(std::string_view bytes);

}  // namespace velto
