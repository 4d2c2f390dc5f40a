#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/Json.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/RetrievalTesting.h"

namespace velto {
namespace citation_link_test {

using Kind = ContextServiceError::Kind;

const Uuid kClass = Uuid::parse("00000000-0000-0000-0000-000000000001").value();
const Uuid kSource = Uuid::parse("00000000-0000-0000-0000-000000000002").value();
const Uuid kRevision = Uuid::parse("00000000-0000-0000-0000-000000000003").value();
// Has 64 digits in lower case, the form that decode insists on.
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

SourceCitation sample(std::string label = "Syllabus · revision 1 · page 2") {
    return makeCitation(kClass, "material", kSource, kRevision, kAbcDigest,
                        SourceLocator::section("Week 1/2"), label);
}

// The token of a link for these JSON bytes, URL-safe and unpadded.
std::string tokenFor(std::string_view json) {
    // base64Encode uses "+" and "/" and pads with "=", none of which occurs in a token made by
    // url(), so a token built by hand has to be brought into that form.
    std::string token = base64Encode(json);
    for (char& c : token) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!token.empty() && token.back() == '=') token.pop_back();
    return token;
}

// Whole ids are pinned here, so a change to the hashed key or to the hash shows up even where
// other tests merely compare one computed id with another.
TEST(CitationIdentity, workedExamples) {
    EXPECT_EQ(
        citationIdentity(kClass, "material", kSource, kRevision, kAbcDigest, SourceLocator::whole())
            .string(),
        "0C2D0689-6E1C-53EC-9D7D-7E9E163DED71");
    EXPECT_EQ(citationIdentity(kClass, "material", kSource, kRevision, kAbcDigest,
                               SourceLocator::text(0, 12))
                  .string(),
              "21CB8004-35B5-5578-A6F1-D530F432ECCE");
}

TEST(CitationIdentity, labelIsLeftOutAndEveryBindingCounts) {
    const SourceLocator locator = SourceLocator::text(0, 12);
    const Uuid base =
        makeCitation(kClass, "material", kSource, kRevision, kAbcDigest, locator, "one").id;
    EXPECT_EQ(makeCitation(kClass, "material", kSource, kRevision, kAbcDigest, locator, "two").id,
              base);
    const Uuid other = fixtures::uuid(9);
    // Each entry changes one of the six inputs and keeps the other five, down to a locator that
    // ends one byte later.
    const std::vector<Uuid> changed = {
        citationIdentity(other, "material", kSource, kRevision, kAbcDigest, locator),
        citationIdentity(kClass, "activity", kSource, kRevision, kAbcDigest, locator),
        citationIdentity(kClass, "material", other, kRevision, kAbcDigest, locator),
        citationIdentity(kClass, "material", kSource, other, kAbcDigest, locator),
        citationIdentity(kClass, "material", kSource, kRevision, std::string(64, 'a'), locator),
        citationIdentity(kClass, "material", kSource, kRevision, kAbcDigest,
                         SourceLocator::text(0, 13)),
    };
    for (const Uuid& id : changed) {
        EXPECT_NE(id, base);
        const std::string text = id.string();
        // Position 14 is the version digit, 5 for name-based UUIDs with SHA-1. Position 19 holds
        // the variant, whose two fixed top bits leave 8, 9, A or B.
        EXPECT_EQ(text[14], '5') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}

// Rebuilds the hashed key by hand: class, kind, source, revision and digest joined by "|", then
// the locator's JSON in base64. Changing the escaping would change the ids of citations whose
// section contains a slash.
TEST(CitationIdentity, sectionSlashIsEscapedForTheIdentityOnly) {
    // The identity hashes {"section":{"_0":"a\/b"}}; the link carries "a/b" unescaped.
    const std::string key = kClass.string() + "|material|" + kSource.string() + "|" +
                            kRevision.string() + "|" + kAbcDigest + "|" +
                            base64Encode(R"({"section":{"_0":"a\/b"}})");
    EXPECT_EQ(citationIdentity(kClass, "material", kSource, kRevision, kAbcDigest,
                               SourceLocator::section("a/b")),
              Uuid::nameBased(key, 5));
    const std::string link = CitationLink::url(makeCitation(
        kClass, "material", kSource, kRevision, kAbcDigest, SourceLocator::section("a/b"), "x"));
    const std::string json = *base64Decode([&] {
        std::string token = link.substr(kCitationLinkPrefix.size());
        for (char& c : token) c = c == '-' ? '+' : c == '_' ? '/' : c;
        // Restores the padding: a length of 4n + 2 gets two "=", 4n + 3 gets one, and the outer %
        // 4 turns the 4 that a full length would give into 0.
        token.append((4 - token.size() % 4) % 4, '=');
        return token;
    }());
    EXPECT_NE(json.find(R"("_0":"a/b")"), std::string::npos) << json;
}

TEST(CitationIdentity, longLabelIsCutOnAScalarBoundary) {
    // The label comes to 5,097 bytes, and the limit of 4,096 falls between the two bytes of "é".
    // Keeping the first would leave invalid UTF-8, so the whole character goes and 4,095 bytes
    // remain.
    std::string label(4'095, 'a');
    label += "é";  // two bytes: the 4,096th and 4,097th
    label += std::string(1'000, 'b');
    const SourceCitation citation = sample(label);
    EXPECT_EQ(citation.label.str(), std::string(4'095, 'a'));
}

TEST(CitationLink, roundTripsEveryLocatorKind) {
    const std::vector<SourceLocator> locators = {
        SourceLocator::page(3),    SourceLocator::text(10, 200), SourceLocator::section("Ü/1"),
        SourceLocator::cues(4, 7), SourceLocator::whole(),
    };
    for (const SourceLocator& locator : locators) {
        for (const char* kind : {"material", "activity", "transcript"}) {
            const SourceCitation citation =
                makeCitation(kClass, kind, kSource, kRevision, kAbcDigest, locator, "Ünïcode ✓");
            const std::string link = CitationLink::url(citation);
            EXPECT_EQ(link.rfind("velto://citation/", 0), 0u);
            // The search starts after the prefix, which has slashes of its own.
            EXPECT_EQ(link.find_first_of("+/=", kCitationLinkPrefix.size()), std::string::npos);
            EXPECT_EQ(CitationLink::decode(link), citation);
        }
    }
}

TEST(CitationLink, acceptsCapitalsAndStandardAlphabet) {
    const SourceCitation citation = sample();
    const std::string token = CitationLink::url(citation).substr(kCitationLinkPrefix.size());
    EXPECT_EQ(CitationLink::decode("VELTO://CITATION/" + token), citation);
    std::string standard = token;
    // Only "-" is changed back. A "/" in the token would begin another path segment, and decode
    // refuses those.
    for (char& c : standard) c = c == '-' ? '+' : c;
    EXPECT_EQ(CitationLink::decode("velto://citation/" + standard), citation);
}

TEST(CitationLink, refusesMalformedLinks) {
    const SourceCitation citation = sample();
    const std::string link = CitationLink::url(citation);
    const std::string token = link.substr(kCitationLinkPrefix.size());
    std::string padded = base64Encode(encodeJson(citation));
    for (char& c : padded) c = c == '+' ? '-' : c == '/' ? '_' : c;
    // If the JSON length were a multiple of three, the padded and unpadded forms would be equal
    // and the "padding" row would hold a valid link.
    ASSERT_NE(padded.back(), token.back()) << "the sample must need padding";

    // A path of 16,384 bytes including its "/", the token then being a valid prefix plus "A"s
    // that would decode: the length alone refuses it.
    std::string longToken = token;
    longToken.append(16'383 - longToken.size(), 'A');

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"other scheme", "https://citation/" + token},
        {"other host", "velto://citations/" + token},
        {"query", link + "?x=1"},
        {"empty query", link + "?"},
        {"fragment", link + "#top"},
        {"user", "velto://me@citation/" + token},
        {"user and password", "velto://me:pw@citation/" + token},
        {"port", "velto://citation:80/" + token},
        {"empty token", "velto://citation/"},
        {"no path", "velto://citation"},
        {"further segment", link + "/more"},
        {"padding", "velto://citation/" + padded},
        {"length 1 mod 4", link.substr(0, link.size() - (token.size() % 4 + 3) % 4)},
        {"16,384-byte path", "velto://citation/" + longToken},
        {"not a URL", "velto citation"},
    };
    for (const auto& [name, text] : refused) {
        // Guards the arithmetic in that row. A token of length 4n + 2 loses (2 + 3) % 4 = 1
        // character and ends up at 4n + 1, a length base64 cannot have, since one leftover
        // character carries only six bits.
        if (name == "length 1 mod 4") {
            ASSERT_EQ((text.size() - kCitationLinkPrefix.size()) % 4, 1u) << name;
        }
        EXPECT_EQ(testing::serviceErrorOf([&] { CitationLink::decode(text); }),
                  Kind::invalidCitation)
            << name;
    }
}

// Pairs with the 16,384-byte row above; the error type tells which check stopped the link. 16,382
// characters are 2 more than a multiple of 4, so they decode, here to zero bytes, and the JSON
// reader is reached.
TEST(CitationLink, pathLengthLimitIsExclusive) {
    // 16,383 bytes including "/": passes the length check and fails later, as JSON.
    EXPECT_THROW(CitationLink::decode("velto://citation/" + std::string(16'382, 'A')),
                 JsonDecodeError);
}

TEST(CitationLink, decodedFieldsAreChecked) {
    // Edits the JSON of a valid citation and wraps it again, which allows values that makeCitation
    // would not produce, such as a label over the limit: makeCitation cuts it, decode refuses it.
    auto linkWith = [](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json json = nlohmann::json::parse(encodeJson(sample()));
        change(json);
        return std::string(kCitationLinkPrefix) + tokenFor(json.dump());
    };
    const std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>> refused = {
        {"kind Material", [](nlohmann::json& j) { j["sourceKind"] = "Material"; }},
        {"upper-case digest",
         [](nlohmann::json& j) {
             std::string digest = kAbcDigest;
             for (char& c : digest) c = char(std::toupper(c));
             j["payloadSHA256"] = digest;
         }},
        {"63 digits", [](nlohmann::json& j) { j["payloadSHA256"] = kAbcDigest.substr(1); }},
        {"65 digits", [](nlohmann::json& j) { j["payloadSHA256"] = kAbcDigest + "0"; }},
        {"4,097-byte label", [](nlohmann::json& j) { j["label"] = std::string(4'097, 'x'); }},
    };
    for (const auto& [name, change] : refused) {
        EXPECT_EQ(testing::serviceErrorOf([&] { CitationLink::decode(linkWith(change)); }),
                  Kind::invalidCitation)
            << name;
    }
    // Key order, unknown keys and a label of exactly 4,096 bytes do not matter; the id is
    // taken as written, not recomputed.
    const SourceCitation accepted = CitationLink::decode(linkWith([](nlohmann::json& j) {
        j["label"] = std::string(4'096, 'x');
        j["extra"] = true;
        j["id"] = "00000000-0000-4000-8000-000000000abc";
    }));
    EXPECT_EQ(accepted.label.size(), 4'096u);
    // This id has version digit 4 where a computed one has 5, so a recomputed id could not be
    // equal.
    EXPECT_EQ(accepted.id, fixtures::uuid(0xabc));

    // A missing key is a decoding failure, not a refused value, and keeps the reader's own error
    // type.
    EXPECT_THROW(CitationLink::decode(linkWith([](nlohmann::json& j) { j.erase("revisionID"); })),
                 JsonDecodeError);
    EXPECT_THROW(CitationLink::decode(std::string(kCitationLinkPrefix) + tokenFor("not json")),
                 JsonDecodeError);
}

}  // namespace citation_link_test
}  // namespace velto
