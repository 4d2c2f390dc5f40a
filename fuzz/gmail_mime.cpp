// A Gmail message in full (its MIME tree as Gmail's API returns it): the attachments the mail
// import lists and the readable text it keeps. A reply of the wrong shape must fail with
// JsonDecodeError; a message the client refuses (too deep, too large, unreadable charset or
// base64) with UniversityServiceError or GoogleHTMLError. Separately stored text parts would
// be fetched from Gmail: the budget allows none, so that path ends in a refusal too.

#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleUniversityClient.h"
#include "services/university/UniversityHTTP.h"
#include "services/university/UniversityServiceError.h"

using Client = velto::GoogleUniversityClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Client client(
        "token", velto::UniversityHTTP(velto::UniversityHTTPConfiguration::ephemeral()));
    Client::Message message;
    try {
        message = velto::decodeJson<Client::Message>(velto::fuzzing::inputText(data, size));
    } catch (const velto::JsonDecodeError&) {
        return 0;
    }
    try {
        (void)Client::attachmentItems(message.payload, message.id.str(), message.threadId.str(),
                                      "student@zantic.edu", {0}, 0);
    } catch (const velto::UniversityServiceError&) {
    }
    try {
        Client::BodyBudget budget;
        budget.remainingStoredParts = 0;
        (void)client.readableText(message.payload, message.id.str(), 0, budget);
    } catch (const velto::UniversityServiceError&) {
    } catch (const velto::GoogleHTMLError&) {
    }
    return 0;
}
