// Canvas HTML (pages, assignments, syllabi, announcements): the visible text the client makes
// of it, with each link's shown address. The parser repairs any markup; only a parse it gives
// up on may fail, with HtmlParseError.

#include "fuzz/FuzzInput.h"
#include "platform/WebAddress.h"
#include "services/university/CanvasHtmlText.h"
#include "services/university/ZanticCanvasClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const velto::WebAddress source{"https://canvas.zantic.edu/courses/1/pages/week-1"};
    const std::string_view text = velto::fuzzing::inputText(data, size);
    try {
        (void)velto::ZanticCanvasClient::visibleText(text, source);
    } catch (const velto::HtmlParseError&) {
    }
    (void)velto::ZanticCanvasClient::publicLink(velto::fuzzing::firstLineAndRest(text).first,
                                                source);
    return 0;
}
