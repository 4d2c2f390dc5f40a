// The JSON reader: every document the library, the feed, backups and the web services hand
// over goes through it. Bad syntax or too deep a nesting must fail with JsonDecodeError.

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = velto::fuzzing::inputText(data, size);
    try {
        velto::JsonDocument document(text);
        // The general value the bridge and the desktop app read untyped members through.
        (void)document.root().toGeneral();
    } catch (const velto::JsonDecodeError&) {
    }
    try {
        (void)velto::parseJsonValue(text, 16);
    } catch (const velto::JsonDecodeError&) {
    }
    return 0;
}
