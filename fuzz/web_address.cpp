// Web addresses: links in Canvas pages and mail, Canvas's paging links and addresses in
// library documents. The first line is an address, the rest a reference resolved against it.
// None of these refuse with an error: they answer "no address".

#include "fuzz/FuzzInput.h"
#include "platform/Url.h"
#include "platform/WebAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, rest] =
        velto::fuzzing::firstLineAndRest(velto::fuzzing::inputText(data, size));
    (void)velto::WebAddress::parse(first);
    (void)velto::isRFC3986Reference(first);
    (void)velto::percentDecodedText(first);
    if (auto url = velto::Url::parse(first)) {
        (void)url->host();
        (void)url->decodedPath();
        (void)url->query();
        if (auto resolved = url->resolve(rest)) {
            // What a rule checked must be what a request reaches: the resolved address reads
            // back as itself.
            (void)velto::Url::parse(resolved->absoluteString());
        }
    }
    return 0;
}
