/*
 * Exercises the client's calls to read, find, reserve and create Drive class folders against a
 * scripted GoogleSite. A test registers replies by host and path, makes the call, then compares
 * the outcome and the recorded requests. Successful results are thrown as UniversityServiceError
 * messages inside googleFailure, so one string comparison covers success and failure alike.
 * Finding and creating read the parent P1 before they search or post, so a test that gets that far
 * must serve it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonReader.h"
#include "tests/services/google/GoogleAPITesting.h"

namespace velto {
namespace drive_class_folders_test {

using testing::googleFailure;
using testing::googleJSON;
using testing::GoogleSite;
using testing::kAPIHost;
using testing::kInvalidGoogleID;
using testing::pathOf;
using testing::QueryItems;
using testing::queryItems;
using testing::RecordedRequest;
using testing::ScriptedReply;

const std::string kFiles = "/drive/v3/files";
const std::string kFolderType = "application/vnd.google-apps.folder";
const std::string kNotActive = "Google Drive did not return an active folder.";
const std::string kMismatch =
    "The Google Drive folder does not match this class and parent. Check the folder in Drive.";
const std::string kUnfinished = "Google Drive could not finish listing the folders. Try again.";

// Values are pasted in unescaped, so they must not hold quotes or backslashes. `extra` lands after
// the parents array and brings its own leading comma, as in `, "driveId": "0ADrive"`.
std::string folder(const std::string& id, const std::string& name, const std::string& parent = "P1",
                   const std::string& extra = "") {
    return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "mimeType": ")" + kFolderType +
           R"(", "trashed": false, "parents": [")" + parent + R"("])" + extra + "}";
}

// The parent folder P1 (in the user's own Drive unless `driveID` is given).
void serveParent(GoogleSite& site, const std::string& driveID = "") {
    // By default the reply has no driveId field at all, and that absence is what leads the search
    // to the "user" corpora.
    site.json(kAPIHost, kFiles + "/P1",
              folder("P1", "Classes", "root",
                     driveID.empty() ? "" : R"(, "driveId": ")" + driveID + "\""));
}

// Answers the folder search with `pages` in turn (the last one again if asked for more).
void servePages(GoogleSite& site, std::vector<std::string> pages) {
    // The handler's call operator is const and could not change a captured number, so the count
    // sits behind a pointer, which copies of the handler also share.
    auto served = std::make_shared<std::size_t>(0);
    site.on(kAPIHost, kFiles, [pages, served](const RecordedRequest&) {
        // With two pages the index runs 0, 1, 1, 1. `pages` needs at least one entry, since size()
        // - 1 wraps around on an empty vector.
        std::size_t index = std::min((*served)++, pages.size() - 1);
        return googleJSON(pages[index]);
    });
}

std::string page(const std::vector<std::string>& folders, const std::string& extra = "") {
    std::string json = R"({"files": [)";
    for (std::size_t i = 0; i < folders.size(); ++i) json += (i ? "," : "") + folders[i];
    return json + "]" + extra + "}";
}

TEST(DriveClassFoldersTest, GetReadsAndChecksOneFolder) {
    struct Case {
        std::string id;
        std::string reply;
        std::string result;  // "id/name", or the failure
    };
    // The alias "root" may come back under another identifier, but F1 must come back as F1. A
    // missing `trashed` is refused just like true, and so is an empty name. The last case has an
    // active folder as its reply, so its failure comes from the identifier asked for.
    const Case cases[] = {
        {"root", folder("0AAroot", "My Drive", "x"), "0AAroot/My Drive"},
        {"F1", folder("F1", "Physics"), "F1/Physics"},
        {"F1", folder("F2", "Physics"), "Google Drive returned a different folder. Try again."},
        {"F1", R"({"id": "F1", "name": "Doc", "mimeType": "application/vnd.google-apps.document",
                  "trashed": false})",
         kNotActive},
        {"F1",
         R"({"id": "F1", "name": "Old", "mimeType": ")" + kFolderType + R"(", "trashed": true})",
         kNotActive},
        {"F1", R"({"id": "F1", "name": "No state", "mimeType": ")" + kFolderType + R"("})",
         kNotActive},
        {"F1", folder("F1", ""), kNotActive},
        {"F.1", folder("F1", "Physics"), kInvalidGoogleID},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.json(kAPIHost, kFiles + "/" + c.id, c.reply);
        std::string result = googleFailure([&] {
            GoogleClassFolder found = site.client().getClassFolder(c.id);
            throw UniversityServiceError::message(found.id + "/" + found.name);
        });
        EXPECT_EQ(result, c.result) << c.reply;
    }
    GoogleSite site;
    site.json(kAPIHost, kFiles + "/F1", folder("F1", "Physics"));
    site.client().getClassFolder("F1");
    // QueryItems keeps order and repeated names, so this fixes the sequence of the items as well
    // as their values.
    EXPECT_EQ(queryItems(site.requests()[0].target),
              (QueryItems{{"fields", "id,name,mimeType,trashed,parents,driveId"},
                          {"supportsAllDrives", "true"}}));
}

// Folds three outcomes into one string: "id/name" for a match, "none" for an empty optional, and
// the message of a failure.
std::string findResult(GoogleSite& site, const std::string& name) {
    return googleFailure([&] {
        auto found = site.client().findClassFolder(name, "P1");
        throw UniversityServiceError::message(found ? found->id + "/" + found->name : "none");
    });
}

TEST(DriveClassFoldersTest, FindMatchesIgnoringCaseAndAccentsOnly) {
    struct Case {
        std::string name;
        std::string result;
    };
    // The result carries the name as Drive spells it, not as it was searched for. The first case
    // differs in both case and accent and still matches; "fisica 10" is a mere prefix and does
    // not.
    const Case cases[] = {
        {"fisica 101", "F1/F\u00EDsica 101"},
        {"F\u00CDSICA 101", "F1/F\u00EDsica 101"},
        {"fisica  101", "none"},  // a doubled space is another name
        {"fisica 10", "none"},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        serveParent(site);
        servePages(site, {page({folder("F1", "F\u00EDsica 101"), folder("F2", "Chemistry")})});
        EXPECT_EQ(findResult(site, c.name), c.result) << c.name;
    }

    GoogleSite site;
    serveParent(site);
    servePages(site, {page({folder("F1", "F\u00EDsica")})});
    EXPECT_EQ(findResult(site, "fisica"), "F1/F\u00EDsica");
    auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    // requests[0] read the parent, so this is the search. Its `q` filters by parent, state and
    // type but leaves out the name, which the client compares itself. `corpora` is "user" because
    // P1 was served without a driveId.
    EXPECT_EQ(queryItems(requests[1].target),
              (QueryItems{
                  {"q", "'P1' in parents and trashed = false and mimeType = '" + kFolderType + "'"},
                  {"spaces", "drive"},
                  {"includeItemsFromAllDrives", "true"},
                  {"supportsAllDrives", "true"},
                  {"pageSize", "100"},
                  {"fields",
                   "nextPageToken,incompleteSearch,files(id,name,mimeType,trashed,"
                   "parents,driveId)"},
                  {"corpora", "user"}}));
}

TEST(DriveClassFoldersTest, FindFollowsPagesAndRefusesWhatItCannotTrust) {
    const std::string several =
        "Several Google Drive folders match \u201Cphysics\u201D. Give them "
        "distinct names in Drive, then retry.";
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        std::string result;
    };
    // Matches are counted by identifier: F1 and F2 on two pages are several, while F1 listed twice
    // is one. A match does not end the search, since a later page may bring a second one or be
    // incomplete. The checks on parent and state also cover folders whose names do not match. A
    // reply with no files field is an incomplete list, not an empty one. In the repeated token
    // case, the page fetched with t1 offers t1 again, which would loop for ever if followed.
    const Case cases[] = {
        {"two matches differing in case",
         {page({folder("F1", "Physics"), folder("F2", "PHYSICS")})},
         several},
        {"two matches on two pages",
         {page({folder("F1", "Physics")}, R"(, "nextPageToken": "t1")"),
          page({folder("F2", "physics")})},
         several},
        {"the same folder on two pages is one match",
         {page({folder("F1", "Physics")}, R"(, "nextPageToken": "t1")"),
          page({folder("F1", "Physics")})},
         "F1/Physics"},
        {"empty last page", {page({})}, "none"},
        {"a folder outside the parent, even without a matching name",
         {page({folder("F1", "Physics"), folder("F2", "Other", "P9")})},
         "Google Drive returned a folder outside the requested parent. Try again."},
        {"an inactive listed folder",
         {page({R"({"id": "F1", "name": "X", "mimeType": ")" + kFolderType + R"("})"})},
         kNotActive},
        {"incomplete search after a match",
         {page({folder("F1", "Physics")}, R"(, "nextPageToken": "t1")"),
          page({}, R"(, "incompleteSearch": true)")},
         "Google Drive returned an incomplete folder list. Try again."},
        {"page without files",
         {R"({"nextPageToken": "t1"})"},
         "Google Drive returned an incomplete folder list. Try again."},
        {"repeated token",
         {page({}, R"(, "nextPageToken": "t1")"), page({}, R"(, "nextPageToken": "t1")")},
         kUnfinished},
        {"empty token", {page({}, R"(, "nextPageToken": "")")}, kUnfinished},
        {"token of 4,097 bytes",
         {page({}, R"(, "nextPageToken": ")" + std::string(4'097, 't') + "\"")},
         kUnfinished},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        serveParent(site);
        servePages(site, c.pages);
        EXPECT_EQ(findResult(site, "physics"), c.result) << c.what;
    }
}

TEST(DriveClassFoldersTest, FindFollowsAtMostOneThousandTokens) {
    GoogleSite site;
    serveParent(site);
    auto served = std::make_shared<int>(0);
    // Every reply offers a new token, t1, t2 and so on, so a check for repeated tokens cannot end
    // this search and the limit has to.
    site.on(kAPIHost, kFiles, [served](const RecordedRequest&) {
        return googleJSON(page({}, R"(, "nextPageToken": "t)" + std::to_string(++*served) + "\""));
    });
    // Reaching the limit is a failure, not "none", because the pages left unread could still hold
    // a match.
    EXPECT_EQ(findResult(site, "physics"), kUnfinished);
    EXPECT_EQ(*served, 1'001);  // pages read: the first and one per followed token
    // The token of each later page follows the base items.
    auto requests = site.requests();
    // requests[0] read the parent and requests[1] took the first page without a token, so
    // requests[2] is the first to carry one.
    EXPECT_EQ(queryItems(requests[2].target).back(),
              (std::pair<std::string, std::string>{"pageToken", "t1"}));
}

TEST(DriveClassFoldersTest, SharedDriveParentIsSearchedInItsDrive) {
    GoogleSite site;
    serveParent(site, "0ADrive");
    servePages(site, {page({})});
    EXPECT_EQ(findResult(site, "physics"), "none");
    auto items = queryItems(site.requests()[1].target);
    // Compares just the tail, where `corpora` turns from "user" to "drive" because the parent's
    // reply named a drive, whose identifier then follows.
    EXPECT_EQ(QueryItems(items.end() - 2, items.end()),
              (QueryItems{{"corpora", "drive"}, {"driveId", "0ADrive"}}));
}

TEST(DriveClassFoldersTest, ReservesExactlyOneUsableIdentifier) {
    const std::string unreserved = "Google Drive could not reserve a folder identifier.";
    struct Case {
        std::string reply;
        std::string result;
    };
    // No identifier and two identifiers are both refused. "root" is well formed but an alias for
    // an existing folder, so it gets the same message, whereas "a.b" fails the check on an
    // identifier's characters.
    const Case cases[] = {
        {R"({"ids": ["1AbC_d-e"], "space": "drive"})", "1AbC_d-e"},
        {R"({"ids": []})", unreserved},
        {R"({"ids": ["a", "b"]})", unreserved},
        {R"({"ids": ["root"]})", unreserved},
        {R"({"ids": ["a.b"]})", kInvalidGoogleID},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.json(kAPIHost, kFiles + "/generateIds", c.reply);
        EXPECT_EQ(googleFailure([&] {
                      throw UniversityServiceError::message(site.client().generateDriveFolderID());
                  }),
                  c.result);
        EXPECT_EQ(queryItems(site.requests()[0].target),
                  (QueryItems{{"count", "1"}, {"space", "drive"}, {"type", "files"}}));
    }
}

TEST(DriveClassFoldersTest, CreationRefusesBadNamesAndIdentifiersBeforeAnyRequest) {
    const std::string invalid = "The Google Drive folder name or reserved identifier is invalid.";
    struct Case {
        std::string name;
        std::string parent;
        std::string reserved;
        std::string failure;
    };
    // The names are blank, empty, or hold a tab or the invisible zero-width space U+200B. A new
    // folder can take neither the alias "root" nor its parent's identifier. "R.1" fails on its
    // characters and so gets the general identifier message.
    const Case cases[] = {
        {"   \n", "P1", "R1", invalid},
        {"", "P1", "R1", invalid},
        {"Phys\tics", "P1", "R1", invalid},
        {"Physics\u200B", "P1", "R1", invalid},
        {"Physics", "P1", "root", invalid},
        {"Physics", "P1", "P1", invalid},
        {"Physics", "P1", "R.1", kInvalidGoogleID},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        EXPECT_EQ(
            googleFailure([&] { site.client().createClassFolder(c.name, c.parent, c.reserved); }),
            c.failure)
            << c.name;
        // Not even the parent is read, so the arguments are checked ahead of all network work.
        EXPECT_TRUE(site.requests().empty());
    }
}

TEST(DriveClassFoldersTest, CreatesTheFolderUnderTheReservedIdentifier) {
    GoogleSite site;
    serveParent(site);
    site.json(kAPIHost, kFiles, folder("R1", " Physics 7A "));
    GoogleClassFolder created = site.client().createClassFolder(" Physics 7A ", "P1", "R1");
    EXPECT_EQ(created, (GoogleClassFolder{Text("R1"), Text(" Physics 7A ")}));

    auto requests = site.requests();
    // One read of the parent and one creation: a matching reply is accepted without reading the
    // folder back.
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& post = requests[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(queryItems(post.target),
              (QueryItems{{"supportsAllDrives", "true"},
                          {"fields", "id,name,mimeType,trashed,parents,driveId"}}));
    JsonDocument body{std::string_view(post.body)};
    JsonObject object = body.root().object();
    // The client names the identifier itself, so repeating a creation cannot make a second folder:
    // Drive answers the repeat with a 409.
    EXPECT_EQ(object.required<std::string>("id"), "R1");
    EXPECT_EQ(object.required<std::string>("name"), " Physics 7A ");
    EXPECT_EQ(object.required<std::string>("mimeType"), kFolderType);
    EXPECT_EQ(object.required<std::vector<std::string>>("parents"), std::vector<std::string>{"P1"});
}

TEST(DriveClassFoldersTest, ConflictAcceptsOnlyTheSameFolder) {
    struct Case {
        const char* what;
        std::string created;  // the reply to the creation
        int status;
        std::string existing;  // the folder read under the reserved identifier after a 409
        std::string result;
    };
    // A 409 means the identifier is already taken, perhaps by an earlier attempt whose reply was
    // lost, so the folder is read and accepted if name and parent match. The 403 case has a
    // matching folder ready too, yet must fail: other errors do not lead to that read.
    const Case cases[] = {
        {"created with another name", folder("R1", "Physics 7B"), 200, "", kMismatch},
        {"409 for the same folder", "{}", 409, folder("R1", "Physics"), "R1/Physics"},
        {"409 for a folder renamed meanwhile", "{}", 409, folder("R1", "Physics (old)"), kMismatch},
        {"409 for a folder moved meanwhile", "{}", 409, folder("R1", "Physics", "P2"), kMismatch},
        {"403", "{}", 403, folder("R1", "Physics"),
         "The service denied access. Check the connected account, API access, and permissions "
         "for this item."},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        serveParent(site);
        site.json(kAPIHost, kFiles, c.created, c.status);
        if (!c.existing.empty()) site.json(kAPIHost, kFiles + "/R1", c.existing);
        EXPECT_EQ(googleFailure([&] {
                      GoogleClassFolder made =
                          site.client().createClassFolder("Physics", "P1", "R1");
                      throw UniversityServiceError::message(made.id + "/" + made.name);
                  }),
                  c.result)
            << c.what;
        // After a 409 the requests are the parent, the creation and the read of R1; otherwise the
        // creation's reply settles the matter after two.
        std::size_t reads = c.status == 409 ? 3u : 2u;
        EXPECT_EQ(site.requests().size(), reads) << c.what;
    }
}

}  // namespace drive_class_folders_test
}  // namespace velto
