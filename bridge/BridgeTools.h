#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/JSONValue.h"

namespace velto {

// The fixed catalogue of the eight tools an agent is offered: for each its name, its
// description, four behaviour hints and the JSON Schema of its arguments. The schema's
// "properties" are also the exact set of argument names a call may pass, so the catalogue is
// the one place that states them.
struct BridgeTools {
    BridgeTools() = delete;

    // The eight definitions in catalogue order (the order of a tools/list reply). Built once,
    // on first use, and shared read-only afterwards.
    static const std::vector<JSONValue>& definitions();

    // The definition of one tool; none for a name outside the catalogue.
    static const JSONValue* definition(std::string_view name);
    // The argument names the tool accepts (the keys of its "properties"), in byte order.
    static std::vector<std::string> acceptedArguments(std::string_view name);
    // The capability a connection needs for the tool: the tool's own name for the two proposal
    // tools, "read_context" for every other name (catalogued or not).
    static std::string_view requiredCapability(std::string_view name);

    // A definition with its annotations derived from the name.
    static JSONValue tool(std::string_view name, std::string_view description, JSONValue properties,
                          std::vector<std::string> required);
    static JSONValue integer(std::int64_t minimum, std::int64_t maximum);
    // The "properties" shared by the two proposal tools; built anew at each call.
    static JSONValue proposalFields();

    // Shared schema fragments, each built once.
    static const JSONValue& uuid();
    static const JSONValue& text();
    static const JSONValue& instant();
    static const JSONValue& citation();
};

}  // namespace velto
