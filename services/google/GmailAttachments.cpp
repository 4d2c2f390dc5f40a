// The file attachments of one Gmail message, and the Gmail web link of a thread.

#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

// Turns the path {0, 2, 1} into "0-2-1" or "0.2.1", depending on the separator.
std::string joinedPath(const Client::PartPath& path, std::string_view separator) {
    std::vector<std::string> pieces;
    for (std::int64_t index : path) pieces.push_back(std::to_string(index));
    return joined(pieces, separator);
}

}  // namespace

std::vector<UniversityItem> Client::gmailAttachments(const UniversityItem& item,
                                                     std::stop_token stop) const {
    // The account is asked for anew on each call, so an item listed under another mailbox is
    // refused before its message identifier is used with the wrong account.
    const std::string mailbox = account(stop);
    auto listed = item.metadata.find(Text("mailbox"));
    if (listed == item.metadata.end() || listed->second != Text(mailbox))
        throw UniversityServiceError::message(std::string(kAccountChanged));
    // The full form is needed here, because the headers-only form leaves out the parts and bodies
    // that the walk below reads.
    Message whole = message(item.id, false, stop);
    return attachmentItems(whole.payload, whole.id, whole.threadId, mailbox, {0}, 0);
}

// Recursive, but never deeper than 32 levels: the depth is checked before anything else.
std::vector<UniversityItem> Client::attachmentItems(const MailPart& part,
                                                    std::string_view messageID,
                                                    std::string_view threadID,
                                                    std::string_view mailbox, const PartPath& path,
                                                    std::int64_t depth) {
    if (depth > kMaximumPartDepth) throw UniversityServiceError::message(std::string(kTooDeep));
    std::vector<UniversityItem> items;
    // Gmail either stores an attachment's bytes apart, under an identifier, or places them in the
    // part itself. If a part has both, the identifier wins. A part with neither gives no item, but
    // its children are still visited.
    const bool storedSeparately = part.body && part.body->attachmentId;
    const bool inline_ = part.body && part.body->data;
    if (part.isAttachment() && (storedSeparately || inline_)) {
        // An inline part has no identifier of its own, so one is made from its position: the
        // root's second child has the path {0, 1} and becomes "inline-0-1". The dash is used
        // because a dot is not among the characters an identifier may hold.
        const std::string attachmentID =
            storedSeparately ? part.body->attachmentId->str() : "inline-" + joinedPath(path, "-");
        checkID(attachmentID);
        std::vector<std::string> detail;
        if (part.mimeType) detail.push_back(*part.mimeType);
        if (part.body && part.body->size)
            detail.push_back(std::to_string(*part.body->size) + " bytes");
        const std::string messageIDText(messageID);
        const std::string mailboxText(mailbox);
        UniversityItem item{
            .id = Text(attachmentID),
            .title = Text(filename(part.filename.value_or(Text("Attachment")), "Attachment")),
            .detail = Text(joined(detail, kSeparator)),
            .metadata = {{"mailbox", Text(mailboxText)},
                         {"gmailMessageID", Text(messageIDText)},
                         {"gmailAttachmentID", Text(attachmentID)},
                         {"gmailThreadID", Text(threadID)},
                         {"gmailPartPath", Text(joinedPath(path, "."))},
                         {"importID",
                          Text(mailboxText + "/" + messageIDText + "/" + attachmentID)}},
        };
        // Set only for bytes stored apart, so its absence marks an inline part, whose made-up
        // identifier means nothing to Gmail.
        if (storedSeparately) item.metadata[Text("gmailBodyAttachmentID")] = Text(attachmentID);
        items.push_back(std::move(item));
    }
    if (!part.parts) return items;
    for (std::size_t index = 0; index < part.parts->size(); ++index) {
        // Each child extends its own copy of the path; sharing one would carry a sibling's index
        // into the next child's identifier.
        PartPath childPath = path;
        childPath.push_back(std::int64_t(index));
        auto childItems = attachmentItems((*part.parts)[index], messageID, threadID, mailbox,
                                          childPath, depth + 1);
        items.insert(items.end(), std::make_move_iterator(childItems.begin()),
                     std::make_move_iterator(childItems.end()));
        // Counted after each child, so the walk stops soon after the limit is passed. Exactly
        // kMaximumAttachments items are still accepted.
        if (items.size() > kMaximumAttachments)
            throw UniversityServiceError::message("This message has too many attachments.");
    }
    return items;
}

// The thread identifier is joined to the address as plain text and so must be checked first, while
// the email address goes through the query builder. A failed build and a failed parse both leave
// linked empty and end in the same error.
WebAddress Client::mailThreadURL(std::string_view email, std::string_view threadID) {
    checkID(threadID);
    // The identifier holds only letters, digits, "-" and "_", so it is a valid fragment as is.
    auto address =
        Url::build("https", ProviderHosts::kGmail, "/mail/u/", {{"authuser", std::string(email)}});
    std::optional<Url> linked;
    if (address) linked = Url::parse(address->absoluteString() + "#all/" + std::string(threadID));
    if (!linked) throw UniversityServiceError::message("Could not build this Gmail thread link.");
    return linked->webAddress();
}

}  // namespace velto
