// The library document as stored: decoding, then the one check of the whole document. A
// document another writer left (or a damaged disk) must fail with JsonDecodeError or
// ContextRepositoryError, never take the app down.

#include <stdexcept>

#include "core/ContextRepositoryError.h"
#include "core/StateValidation.h"
#include "core/model/ContextState.h"
#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const velto::ContextState state =
            velto::decodeLibraryDocument(velto::fuzzing::inputText(data, size));
        // Payload bytes are not read here (they live in files); the check of references,
        // ranges and texts runs in full.
        velto::validate(state, false, [](const velto::PayloadReference&) -> std::string {
            throw std::logic_error("no payload is read without requirePayloadBytes");
        });
    } catch (const velto::JsonDecodeError&) {
    } catch (const velto::ContextRepositoryError&) {
    }
    return 0;
}
