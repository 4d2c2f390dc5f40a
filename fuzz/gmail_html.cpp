// The HTML of Gmail message parts: the visible text the mail import keeps, after the part's
// bytes were decoded from its charset. Only a parse the HTML parser gives up on may fail,
// with GoogleHTMLError. The first line is the part's Content-Type, the rest its bytes.

#include "fuzz/FuzzInput.h"
#include "services/google/GoogleUniversityClient.h"

using Client = velto::GoogleUniversityClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [contentType, bytes] =
        velto::fuzzing::firstLineAndRest(velto::fuzzing::inputText(data, size));
    const auto text = Client::decodeCharset(bytes, Client::charset(std::string(contentType)));
    if (!text) return 0;
    try {
        (void)Client::visibleHTML(*text);
    } catch (const velto::GoogleHTMLError&) {
    }
    return 0;
}
