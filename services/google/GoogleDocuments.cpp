// A listed Google item fetched again, checked, as a document for import. The builders re-read
// the source instead of trusting the listing's title or detail, and the Gmail ones look the
// mailbox up again, so an item listed under another account is refused.

#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

constexpr std::string_view kAttachmentNotFound =
    "Gmail could not find this attachment. Refresh the message and try again.";
constexpr std::string_view kAttachmentTooLarge =
    "This Gmail attachment exceeds the 32 MiB material import limit.";

// Keeps a missing key (none) apart from a key stored with an empty value (an empty string); the
// attachment checks depend on that difference.
std::optional<std::string> metadataValue(const UniversityItem& item, std::string_view key) {
    auto found = item.metadata.find(Text(key));
    if (found == item.metadata.end()) return std::nullopt;
    return found->second.str();
}

// An item without a "mailbox" entry counts as listed elsewhere, so both Gmail builders refuse it.
bool listedUnder(const UniversityItem& item, const std::string& mailbox) {
    auto listed = item.metadata.find(Text("mailbox"));
    return listed != item.metadata.end() && listed->second == Text(mailbox);
}

// The imported text of a message: its main headers, its identifier, an empty line, its text.
std::string messageText(const Client::MailPart& payload, std::string_view id,
                        const std::string& readable) {
    std::vector<std::string> lines;
    // A header the message lacks leaves no line at all. A message with only Subject and Date gives
    // those two lines, then the identifier line, the empty line and the text.
    for (std::string_view name : {"Subject", "From", "To", "Date", "Message-ID"})
        if (auto value = payload.header(name)) lines.push_back(std::string(name) + ": " + *value);
    lines.push_back("Gmail message ID: " + std::string(id));
    lines.push_back("");
    lines.push_back(readable);
    return joined(lines, "\n");
}

}  // namespace

// The kind picks the builder, and Gmail splits again into a whole message or one attachment. The
// id is checked once here, before any builder uses it; identifiers taken from the metadata are
// checked by the attachment builder itself.
UniversityDocument Client::document(GoogleUniversityKind kind, const UniversityItem& item,
                                    std::stop_token stop) const {
    checkID(item.id);
    switch (kind) {
        case GoogleUniversityKind::drive:
            return driveDocument(item.id, stop);
        case GoogleUniversityKind::gmail:
            // The presence of the key decides, not its value: an empty value still takes the
            // attachment path, where it must equal the item's id.
            if (item.metadata.contains(Text("gmailAttachmentID")))
                return mailAttachmentDocument(item, stop);
            return mailDocument(item, stop);
        case GoogleUniversityKind::calendar:
            return calendarDocument(item, stop);
    }
    failWith(kCannotConstruct);
}

// Looks up the connected mailbox first and compares it with the listing, so an item from another
// account is refused before its message is requested. Subject, text and thread link then come from
// the fresh message, with only the id taken from the item.
UniversityDocument Client::mailDocument(const UniversityItem& item,
                                        const std::stop_token& stop) const {
    const std::string mailbox = account(stop);
    if (!listedUnder(item, mailbox)) failWith(kAccountChanged);
    Message whole = message(item.id, false, stop);
    BodyBudget budget;
    auto readable = readableText(whole.payload, item.id, 0, budget, stop);
    if (!readable || readable->empty()) failWith("This message has no readable text or HTML body.");
    std::string subject = whole.payload.header("Subject").value_or(Text("(No subject)"));
    return UniversityDocument{
        .filename = Text(filename(subject, "Gmail message") + ".txt"),
        .data = messageText(whole.payload, item.id, *readable),
        .sourceURL = mailThreadURL(mailbox, whole.threadId),
        .remoteID = std::nullopt,
        .courseworkContext = std::nullopt,
    };
}

// Finds the attachment again by its path within the freshly read message, confirms it is the
// listed one, then takes its bytes from the message itself or from a second request.
UniversityDocument Client::mailAttachmentDocument(const UniversityItem& item,
                                                  const std::stop_token& stop) const {
    const std::string mailbox = account(stop);
    auto messageID = metadataValue(item, "gmailMessageID");
    auto attachmentID = metadataValue(item, "gmailAttachmentID");
    auto partPath = metadataValue(item, "gmailPartPath");
    // The presence tests come first because the last comparison dereferences attachmentID.
    if (!listedUnder(item, mailbox) || !messageID || !attachmentID || !partPath ||
        *attachmentID != item.id.str())
        failWith("Search your connected mailbox again to identify this attachment.");
    checkID(*messageID);
    checkID(*attachmentID);

    Message whole = message(*messageID, false, stop);
    auto path = parsePartPath(*partPath);
    // The part is found inside whole, so whole must stay alive and unchanged for as long as part
    // and body are used.
    const MailPart* part = path ? findPart(whole.payload, *path) : nullptr;
    if (!part) failWith(kAttachmentNotFound);

    // The part must still be the one listed: the same separately stored body, or still inline
    // bytes for an item the listing named "inline-".
    std::optional<std::string> bodyAttachment;
    if (part->body && part->body->attachmentId) bodyAttachment = part->body->attachmentId->str();
    // Two missing identifiers also compare equal. If the listing recorded B1 and the part now
    // carries B2, this is false, and the inline case is ruled out too because the part has a
    // stored body, so the item is refused.
    bool sameBody = bodyAttachment == metadataValue(item, "gmailBodyAttachmentID");
    bool stillInline = !bodyAttachment && attachmentID->starts_with("inline-");
    if ((!sameBody && !stillInline) || !part->isAttachment()) failWith(kAttachmentNotFound);

    std::string name = filename(part->filename.value_or(Text("Attachment")), "Attachment");
    if (!part->body) failWith("Gmail returned an attachment without content.");
    const MailBody& body = *part->body;
    // Refuses by the declared size before anything is decoded or downloaded; a part without a
    // declared size passes on to the later checks.
    if (body.size && *body.size > documentLimit) failWith(kAttachmentTooLarge);

    std::string bytes;
    // Bytes carried in the message win even when an attachment identifier is present. An empty
    // data string counts as no data and leads to the separate request.
    if (body.data && !body.data->empty()) {
        bytes = decodeBase64(*body.data, body.size);
    } else {
        if (!body.attachmentId)
            failWith("Gmail returned an attachment without downloadable bytes.");
        MailBody stored = storedBody(*messageID, *body.attachmentId, stop);
        if (!stored.data) failWith("Gmail omitted the attachment bytes.");
        if (stored.size && *stored.size > documentLimit) failWith(kAttachmentTooLarge);
        // Checked against what the message declared, not what the read says of itself.
        bytes = decodeBase64(*stored.data, body.size);
    }
    // Both declared sizes are optional, so the decoded length has the last word. Exactly the limit
    // is still accepted.
    if (std::int64_t(bytes.size()) > documentLimit) failWith(kAttachmentTooLarge);
    return UniversityDocument{
        .filename = Text(name),
        .data = std::move(bytes),
        .sourceURL = mailThreadURL(mailbox, whole.threadId),
        .remoteID = Text(mailbox + "/" + *messageID + "/" + *attachmentID),
        .courseworkContext = std::nullopt,
    };
}

}  // namespace velto
