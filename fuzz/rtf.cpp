// The RTF reader that imports documents from the student's files: anything but a readable
// document must fail with RtfReadError.

#include "fuzz/FuzzInput.h"
#include "services/extraction/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)velto::readRtfText(velto::fuzzing::inputText(data, size));
    } catch (const velto::RtfReadError&) {
    }
    return 0;
}
