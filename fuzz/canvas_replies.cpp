// Canvas API replies: every record the Canvas client reads, alone or as a listing page, with
// the checks the client applies to what it read (identifiers, due dates, page slugs, the
// targets and links of module entries), and the paging Link header. A reply of the wrong shape
// must fail with JsonDecodeError, a value the client refuses with UniversityServiceError.

#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "platform/Url.h"
#include "services/university/CanvasRecords.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCanvasClient.h"

namespace {

using Canvas = velto::ZanticCanvasClient;

// Reads the reply as one Record and as a listing of them, and hands each record read to `use`.
template <class Record, class Use>
void readCanvasRecords(const velto::JsonValue& root, Use&& use) {
    try {
        use(velto::JsonCoder<Record>::read(root));
    } catch (const velto::JsonDecodeError&) {
    } catch (const velto::UniversityServiceError&) {
    }
    try {
        for (const Record& record : velto::JsonCoder<std::vector<Record>>::read(root)) use(record);
    } catch (const velto::JsonDecodeError&) {
    } catch (const velto::UniversityServiceError&) {
    }
}

void useDueDate(const std::optional<velto::Text>& dueAt) {
    (void)Canvas::deadline(dueAt ? std::optional<std::string>(dueAt->str()) : std::nullopt);
}

void readCanvasReply(std::string_view text) {
    velto::JsonDocument document(text);
    const velto::JsonValue root = document.root();
    readCanvasRecords<Canvas::Course>(root, [](const Canvas::Course&) {});
    readCanvasRecords<Canvas::Assignment>(
        root, [](const Canvas::Assignment& assignment) { useDueDate(assignment.due_at); });
    readCanvasRecords<Canvas::Quiz>(root,
                                    [](const Canvas::Quiz& quiz) { useDueDate(quiz.due_at); });
    readCanvasRecords<Canvas::WikiPage>(root, [](const Canvas::WikiPage& page) {
        (void)Canvas::validPageSlug(page.url ? std::optional<std::string>(page.url->str())
                                             : std::nullopt);
    });
    readCanvasRecords<Canvas::Module>(root, [](const Canvas::Module&) {});
    readCanvasRecords<Canvas::ModuleItem>(root, [](const Canvas::ModuleItem& item) {
        (void)item.target();
        (void)item.externalURL();
        (void)item.row();
    });
    readCanvasRecords<Canvas::DiscussionTopic>(
        root, [](const Canvas::DiscussionTopic& topic) { useDueDate(topic.due_at); });
    readCanvasRecords<Canvas::CalendarEvent>(root, [](const Canvas::CalendarEvent&) {});
    readCanvasRecords<Canvas::FileRecord>(root, [](const Canvas::FileRecord& file) {
        (void)Canvas::filename(file.filename.str(), "file");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = velto::fuzzing::inputText(data, size);
    try {
        readCanvasReply(text);
    } catch (const velto::JsonDecodeError&) {
    }
    // The same bytes as the Link header of a listing page.
    static const auto base =
        velto::Url::parse("https://canvas.zantic.edu/api/v1/courses/1/assignments?per_page=50");
    try {
        (void)Canvas::nextLink(std::string(text), *base);
    } catch (const velto::UniversityServiceError&) {
    }
    return 0;
}
