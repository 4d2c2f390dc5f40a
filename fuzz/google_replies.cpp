// Google API replies (Drive listings and files, generated IDs, Gmail listings and profiles,
// Calendar listings and events) with the checks the client applies to what it read. A reply
// of the wrong shape must fail with JsonDecodeError, a value the client refuses with
// UniversityServiceError.

#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleUniversityClient.h"
#include "services/university/UniversityServiceError.h"

namespace {

using Client = velto::GoogleUniversityClient;

// Reads the reply as a Record and hands it to `use`.
template <class Record, class Use>
void readGoogleRecord(const velto::JsonValue& root, Use&& use) {
    try {
        use(velto::JsonCoder<Record>::read(root));
    } catch (const velto::JsonDecodeError&) {
    } catch (const velto::UniversityServiceError&) {
    }
}

void useEvent(const Client::CalendarEvent& event) {
    (void)Client::calendarDate(event.start);
    (void)Client::calendarDate(event.end);
    (void)Client::calendarURL(event.htmlLink ? std::optional<std::string>(event.htmlLink->str())
                                             : std::nullopt);
    Client::checkID(event.id.str());
}

void readGoogleReply(std::string_view text) {
    velto::JsonDocument document(text);
    const velto::JsonValue root = document.root();
    readGoogleRecord<Client::DriveList>(root, [](const Client::DriveList& list) {
        if (list.files)
            for (const Client::DriveFile& file : *list.files) Client::checkID(file.id.str());
    });
    readGoogleRecord<Client::DriveFile>(root, [](const Client::DriveFile& file) {
        (void)Client::filename(file.name.str(), "file");
        Client::checkID(file.id.str());
    });
    readGoogleRecord<Client::GeneratedIDs>(root, [](const Client::GeneratedIDs&) {});
    readGoogleRecord<Client::MailList>(root, [](const Client::MailList& list) {
        if (list.messages)
            for (const auto& entry : *list.messages) Client::checkID(entry.id.str());
    });
    readGoogleRecord<Client::Profile>(root, [](const Client::Profile&) {});
    readGoogleRecord<Client::MailBody>(root, [](const Client::MailBody& body) {
        if (body.data) (void)Client::decodeBase64(body.data->str(), body.size);
    });
    readGoogleRecord<Client::CalendarList>(root, [](const Client::CalendarList& list) {
        if (list.items)
            for (const Client::CalendarEvent& event : *list.items) useEvent(event);
    });
    readGoogleRecord<Client::CalendarEvent>(root, useEvent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        readGoogleReply(velto::fuzzing::inputText(data, size));
    } catch (const velto::JsonDecodeError&) {
    }
    return 0;
}
