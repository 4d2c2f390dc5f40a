/*
 * Checks how GoogleUniversityClient turns a Gmail MIME payload into text, along with its base64
 * decoding, HTML reduction, filename cleaning and part paths. The builders at the top make
 * MailPart trees by hand, so the walk can run on a client without a server; only the test for
 * stored parts starts a GoogleSite. Results are compared as values, with std::nullopt for "no
 * text", while refusals are compared as the sentence that googleFailure catches.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "tests/services/google/GoogleAPITesting.h"

namespace velto {
namespace gmail_text_test {

using testing::googleFailure;
using testing::GoogleSite;
using testing::kGmailHost;

using Client = GoogleUniversityClient;
using Part = Client::MailPart;
using Headers = std::vector<Client::Header>;

// Attachment path of message m1, the id that readable passes to the walk; tests append the
// attachment id.
const std::string kStored = "/gmail/v1/users/me/messages/m1/attachments/";

// The declared size equals the decoded length, so size checks pass unless a test changes the body
// afterwards. With no headers given, the headers member stays unset instead of holding an empty
// list.
Part textPart(const std::string& type, const std::string& bytes, Headers headers = {}) {
    Part part;
    part.mimeType = Text(type);
    part.body =
        Client::MailBody{Text(base64URLEncode(bytes)), std::nullopt, std::int64_t(bytes.size())};
    if (!headers.empty()) part.headers = std::move(headers);
    return part;
}

// The charset reaches the client only through the Content-Type header; mimeType stays a bare
// text/plain.
Part withCharset(const std::string& contentType, const std::string& bytes) {
    return textPart("text/plain", bytes, {{Text("Content-Type"), Text(contentType)}});
}

Part multipart(const std::string& type, std::vector<Part> children) {
    Part part;
    part.mimeType = Text(type);
    part.parts = std::move(children);
    return part;
}

// Same type and bytes as body text: the filename alone is what makes the walk leave this part out.
Part attachment(const std::string& name, const std::string& bytes) {
    Part part = textPart("text/plain", bytes);
    part.filename = Text(name);
    return part;
}

// There is no inline data, only an id, so the bytes have to be fetched. The size is what the
// message declares and can be set to disagree with the reply.
Part storedPart(const std::string& attachmentID, std::int64_t size) {
    Part part;
    part.mimeType = Text("text/plain");
    part.body = Client::MailBody{std::nullopt, Text(attachmentID), size};
    return part;
}

// `levels` multipart levels around one plain part: the plain part sits at depth `levels`.
Part nested(int levels) {
    Part part = textPart("text/plain", "deep");
    // The braces copy part into the new node before the assignment replaces it.
    for (int level = 0; level < levels; ++level) part = multipart("multipart/mixed", {part});
    return part;
}

// Has no test route, so it suits only parts whose bytes are inline and need no request.
Client offlineClient() {
    return Client("token", UniversityHTTP(UniversityHTTPConfiguration{}));
}

std::optional<std::string> readable(const Client& client, const Part& part,
                                    Client::BodyBudget budget = {}) {
    // The budget is this function's own copy, so what one call spends does not carry over to the
    // next case.
    return client.readableText(part, "m1", 0, budget);
}

TEST(GmailTextTest, ReadableTextOfMimeTrees) {
    struct Case {
        const char* what;
        Part part;
        // std::nullopt means that nothing readable was found, which is a normal result and not a
        // thrown failure.
        std::optional<std::string> text;
    };
    // The first case also shows that types are matched in any letter case and that the text is
    // trimmed: TEXT/PLAIN with " Plain \n" gives "Plain".
    const Case cases[] = {
        {"plain preferred even after html",
         multipart("multipart/alternative",
                   {textPart("text/html", "<p>Rich</p>"), textPart("TEXT/PLAIN", " Plain \n")}),
         "Plain"},
        {"empty plain falls back to html",
         multipart("multipart/alternative",
                   {textPart("text/plain", " \n "), textPart("text/html", "<b>Rich</b>")}),
         "Rich"},
        {"mixed parts joined by a blank line, attachment left out",
         multipart("multipart/mixed",
                   {textPart("text/plain", "Body"), attachment("notes.txt", "attached text"),
                    textPart("text/html", "<div>More</div>")}),
         "Body\n\nMore"},
        {"text part without data or stored bytes",
         [] {
             Part part = textPart("text/plain", "");
             // An empty body has neither data nor an attachment id; that yields no text rather
             // than an error.
             part.body = Client::MailBody{};
             return part;
         }(),
         std::nullopt},
        {"image part", textPart("image/png", "\x89PNG"), std::nullopt},
        {"ISO-8859-1 in quotes", withCharset(R"(text/plain; charset="ISO-8859-1")", "Caf\xE9"),
         "Caf\u00E9"},
        {"windows-1252 in single quotes",
         withCharset("text/plain; ; charset = 'windows-1252'", "\x80"), "\u20AC"},
        {"unknown charset reads as UTF-8",
         withCharset("text/plain; charset=x-nothing", "Caf\u00E9"), "Caf\u00E9"},
        {"html without visible text", textPart("text/html", "<head><title>T</title></head>"),
         std::nullopt},
        {"depth 31 is read", nested(31), "deep"},
    };
    Client client = offlineClient();
    for (const Case& c : cases) EXPECT_EQ(readable(client, c.part), c.text) << c.what;
}

TEST(GmailTextTest, WalkLimitsFailTheWholeMessage) {
    // The multipart root counts as a part too: 512 attachments make 513 parts and fail, while 511
    // texts make 512 and pass.
    std::vector<Part> attachments(512, attachment("a.txt", "x"));
    std::vector<Part> plainParts(511, textPart("text/plain", "x"));
    Client::BodyBudget smallText;
    // One byte less than "abcd" needs, so the limit is reached without building a large body.
    smallText.remainingTextBytes = 3;
    // The data is not base64 and the declared size is 16 * 1024 * 1024 + 1. Getting the size
    // sentence instead of a decoding one proves that the size is checked first.
    Part undecodable = textPart("text/plain", "x");
    undecodable.body->data = Text("!!!!");
    undecodable.body->size = 16'777'217;

    struct Case {
        const char* what;
        Part part;
        Client::BodyBudget budget;
        // Compared with the result of googleFailure, so "(no error)" marks a case that must pass.
        std::string failure;
    };
    const Case cases[] = {
        {"513th part, even an attachment",
         multipart("multipart/mixed", attachments),
         {},
         "This message has too many MIME parts."},
        {"512 parts", multipart("multipart/mixed", plainParts), {}, "(no error)"},
        {"depth 32", nested(32), {}, "This message has too many nested MIME parts."},
        {"declared size over the text budget, before decoding",
         undecodable,
         {},
         "This message exceeds the 16 MiB text limit."},
        {"decoded bytes over the text budget", textPart("text/plain", "abcd"), smallText,
         "This message exceeds the 16 MiB text limit."},
        {"invalid UTF-8",
         textPart("text/plain", "a\xFF"),
         {},
         "The message character encoding could not be read."},
        {"invalid bytes of the declared charset",
         withCharset("text/plain; charset=UTF-8", "\xC3"),
         {},
         "The message character encoding could not be read."},
    };
    Client client = offlineClient();
    for (const Case& c : cases)
        EXPECT_EQ(googleFailure([&] { readable(client, c.part, c.budget); }), c.failure) << c.what;
}

TEST(GmailTextTest, StoredPartsAreFetchedAndCounted) {
    GoogleSite site;
    // Each of s1 to s17 returns the single byte "a" (YQ) under a size of 99 that does not match
    // it. Seventeen is one more than a message may have fetched.
    for (int i = 1; i <= 17; ++i)
        site.json(kGmailHost, kStored + "s" + std::to_string(i), R"({"data": "YQ", "size": 99})");
    // Has a size but no data, to provoke the sentence about an omitted part.
    site.json(kGmailHost, kStored + "empty", R"({"size": 1})");
    Client client = site.client();

    // The reply's own size is not what the bytes are checked against: the message's is.
    EXPECT_EQ(readable(client, storedPart("s1", 1)), "a");
    // One byte arrives where the message declares two.
    EXPECT_EQ(googleFailure([&] { readable(client, storedPart("s1", 2)); }),
              "Gmail returned incomplete attachment bytes.");
    EXPECT_EQ(googleFailure([&] { readable(client, storedPart("empty", 1)); }),
              "Gmail omitted a message body part.");
    // The dot makes the id invalid, and it is refused before a request is sent. That is why four
    // calls leave only three requests.
    EXPECT_EQ(googleFailure([&] { readable(client, storedPart("s.1", 1)); }),
              "Google returned an invalid item identifier.");
    // An ASSERT, because the next lines index into the list.
    ASSERT_EQ(site.requests().size(), 3u);
    EXPECT_EQ(site.requests()[0].target, kStored + "s1");
    EXPECT_EQ(site.requests()[0].header("Authorization"), "Bearer google-token-123");

    std::vector<Part> stored;
    // The three fetches above do not count against this message: the limit applies to one walk, so
    // 16 more still go out.
    for (int i = 1; i <= 17; ++i) stored.push_back(storedPart("s" + std::to_string(i), 1));
    EXPECT_EQ(googleFailure([&] { readable(client, multipart("multipart/mixed", stored)); }),
              "This message has too many separately stored text parts.");
    EXPECT_EQ(site.requests().size(), 3u + 16u);  // the 17th is never fetched
}

TEST(GmailTextTest, StrictBase64URL) {
    // The 24 bits split into 62, 63, 62, 63, the two values whose characters differ between the
    // standard and the URL alphabet.
    const std::string urlSafe = base64URLEncode("\xFB\xFF\xBF");  // "-_-_"
    struct Case {
        std::string text;
        std::optional<std::int64_t> size;
        std::optional<std::string> bytes;  // none: refused
    };
    // Padding is optional, so aGk and aGk= both give "hi". Five characters leave one over after a
    // group of four, and its 6 bits cannot fill a byte. Whitespace, an inner = and a length that
    // disagrees with the bytes are refused as well.
    const Case cases[] = {
        {"aGk", std::nullopt, "hi"},
        {"aGk=", 2, "hi"},
        {urlSafe, 3, "\xFB\xFF\xBF"},
        {"aGVsb", std::nullopt, std::nullopt},
        {"aG k", std::nullopt, std::nullopt},
        {"aGk\n", std::nullopt, std::nullopt},
        {"aGk", 3, std::nullopt},
        {"a=Gk", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string failure = googleFailure([&] {
            // For a refused input decodeBase64 throws, so this comparison never takes place; if it
            // returned instead, the check below would see "(no error)".
            EXPECT_EQ(Client::decodeBase64(c.text, c.size), c.bytes.value_or("")) << c.text;
        });
        EXPECT_EQ(failure, c.bytes ? "(no error)" : "Gmail returned incomplete attachment bytes.")
            << c.text;
    }
}

TEST(GmailTextTest, VisibleTextOfHTML) {
    struct Case {
        std::string html;
        std::string text;  // after the walk's final trim
    };
    // Two nested divs give one line break, not two. A link's address is added in parentheses when
    // it is a web address that differs from the link text; the mailto and relative links keep
    // their text alone. Runs of spaces inside the text are kept.
    const Case cases[] = {
        {"<html><head><style>p{}</style></head><body><p>Hi<script>x()</script></p>"
         "<style>b{}</style><noscript>js</noscript></body></html>",
         "Hi"},
        {"one<br>two", "one\ntwo"},
        {"<p>a</p><p>b</p><div><div>c</div></div>", "a\nb\nc"},
        {R"(See <a href="https://z.edu/syllabus">the syllabus</a>.)",
         "See the syllabus (https://z.edu/syllabus)."},
        {R"(<a href="https://z.edu/a">https://z.edu/a</a>)", "https://z.edu/a"},
        {R"(<a href="mailto:p@z.edu">Mail</a> <a href="/relative">Here</a>)", "Mail Here"},
        {"<head><title>Only a title</title></head>", ""},
        {"", ""},
        {"  keep  inner   spaces ", "keep  inner   spaces"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimWhitespace(Client::visibleHTML(c.html)), c.text) << c.html;
}

TEST(GmailTextTest, DeepHTMLIsCutAtDepth127WithoutRecursion) {
    // html is depth 0 and body depth 1, so the text inside n divs sits at depth n + 2.
    auto divs = [](int count, const std::string& inner) {
        // The divs are never closed, and each one opened inside the last adds a level.
        std::string html;
        for (int i = 0; i < count; ++i) html += "<div>";
        return html + inner;
    };
    // 125 divs put the text at depth 127, the last one read, and 126 put it at 128. The paragraph
    // is closed first, so it stays shallow and shows that the rest of the page survives the cut.
    EXPECT_EQ(trimWhitespace(Client::visibleHTML("<p>top</p>" + divs(125, "shown"))), "top\nshown");
    EXPECT_EQ(trimWhitespace(Client::visibleHTML("<p>top</p>" + divs(126, "hidden"))), "top");
    // Far deeper than any call stack would take.
    EXPECT_EQ(trimWhitespace(Client::visibleHTML("<p>top</p>" + divs(20'000, "hidden"))), "top");
}

TEST(GmailTextTest, Filenames) {
    std::string threeByteName;
    // 300 euro signs take 900 bytes. The expected 66 take 198, and a 67th would end at 201.
    for (int i = 0; i < 300; ++i) threeByteName += "\u20AC";
    // The plain e would end at byte 200, but its two-byte combining accent ends at 202, so both
    // are dropped.
    const std::string combining = std::string(199, 'a') + "e\u0301";
    struct Case {
        std::string name;
        std::string expected;
    };
    // Slashes, colons, tabs and invisible characters turn into spaces, and dots and blanks at the
    // ends are removed. If nothing is left, as with "//..//./", the fallback is returned.
    const Case cases[] = {
        {"Week 1/Lab:2\\notes", "Week 1 Lab 2 notes"},
        {"  ..Report.pdf..\t", "Report.pdf"},
        {"//..//./", "fallback"},
        {"", "fallback"},
        {"tab\there\u200Bzero", "tab here zero"},
        {threeByteName, threeByteName.substr(0, 66 * 3)},
        {combining, std::string(199, 'a')},  // the accented letter is not split
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::filename(c.name, "fallback"), c.expected) << c.name;
}

TEST(GmailTextTest, PartPaths) {
    // The root index plus 31 more gives 32 entries, which reaches depth 31, the deepest the walk
    // reads. One more entry is refused.
    std::string thirtyTwo = "0", thirtyThree;
    for (int i = 1; i < 32; ++i) thirtyTwo += ".1";
    thirtyThree = thirtyTwo + ".1";
    using Path = Client::PartPath;
    Path expected32(32, 1);  // 0 followed by 31 ones
    expected32[0] = 0;
    struct Case {
        std::string text;
        std::optional<Path> path;
    };
    // An empty component is skipped, so "0..2" equals "0.2". Indices go up to 512, and a letter or
    // a sign refuses the whole path.
    const Case cases[] = {
        {"0.2", Path{0, 2}},     {"0..2", Path{0, 2}},    {"0.512", Path{0, 512}},
        {"0.513", std::nullopt}, {"0.x", std::nullopt},   {"", std::nullopt},
        {"0.-1", std::nullopt},  {thirtyTwo, expected32}, {thirtyThree, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Client::parsePartPath(c.text), c.path) << c.text;

    // Index 0 names the payload itself and each later one picks a child, so {0, 1, 2} is x.txt,
    // the third child of the second child.
    Part payload = multipart(
        "multipart/mixed",
        {textPart("text/plain", "a"),
         multipart("multipart/mixed", {textPart("text/plain", "b"), textPart("text/plain", "c"),
                                       attachment("x.txt", "x")})});
    // Addresses are compared: findPart has to point into the given payload, not at a copy.
    EXPECT_EQ(Client::findPart(payload, {0}), &payload);
    EXPECT_EQ(Client::findPart(payload, {0, 1, 2}), &(*(*payload.parts)[1].parts)[2]);
    // The misses are a root other than 0, an index past the last child, a step below a leaf, and
    // an empty path.
    EXPECT_EQ(Client::findPart(payload, {1}), nullptr);
    EXPECT_EQ(Client::findPart(payload, {0, 2}), nullptr);
    EXPECT_EQ(Client::findPart(payload, {0, 0, 0}), nullptr);
    EXPECT_EQ(Client::findPart(payload, {}), nullptr);
}

}  // namespace gmail_text_test
}  // namespace velto
