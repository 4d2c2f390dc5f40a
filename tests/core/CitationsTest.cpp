/*
 * These tests fix how citations, their locators and payload references are written as JSON, read
 * back, compared and hashed. One sample citation and its exact JSON text serve as a matched pair,
 * and most failure cases are small edits of that text. Decoding is strict about missing members
 * and wrong types but lenient about unknown members and about numbers that make no sense as
 * positions. Equality and hashing treat text by Unicode canonical equivalence, which the two
 * spellings of one word are there to show.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "core/model/Citations.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace citations_test {

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The same word in two spellings: the first ends in the single code point U+00E9, the second in a
// plain "e" followed by the combining accent U+0301. Unicode calls them canonically equivalent,
// though their bytes and lengths differ.
const char* const kPrecomposed = "caf\u00e9";
const char* const kDecomposed = "cafe\u0301";

// The parse result is dereferenced without a check, so pass only well-formed UUID text.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}

// Must stay in step with kSampleCitationJson, since tests compare the two in both directions.
SourceCitation sampleCitation() {
    return SourceCitation{
        .id = uuid("5D2C3A10-0E4B-4F7A-9C1D-2B3E4F5A6B7C"),
        .classID = uuid("0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9"),
        .sourceKind = "material",
        .sourceID = uuid("11111111-2222-4333-8444-555555555555"),
        .revisionID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
        .payloadSHA256 = kDigest,
        .locator = SourceLocator::page(3),
        .label = "Syllabus, page 3",
    };
}

// The canonical form of sampleCitation(): keys sorted, identifiers in upper case, no spaces. A
// change to any field there has to be repeated here.
const std::string kSampleCitationJson =
    R"({"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","id":"5D2C3A10-0E4B-4F7A-9C1D-2B3E4F5A6B7C",)"
    R"("label":"Syllabus, page 3","locator":{"page":{"_0":3}},)"
    R"("payloadSHA256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("revisionID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
    R"("sourceID":"11111111-2222-4333-8444-555555555555","sourceKind":"material"})";

// FAIL() returns from this helper only, so a caller that loops goes on with its next case. The
// trace puts the JSON text into the failure message.
void expectDecodeFails(const std::string& json, JsonDecodeError::Kind kind) {
    SCOPED_TRACE(json);
    try {
        decodeJson<SourceCitation>(json);
        FAIL() << "decoded";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
    }
}

TEST(CitationsTest, LocatorExamplesRoundTripByteForByte) {
    // A locator is an object with one key naming its case. A single unnamed value is stored under
    // "_0", named values under their own names in sorted order, and a case without values as an
    // empty object.
    expectCanonicalRoundTrip(SourceLocator::page(3), R"({"page":{"_0":3}})");
    expectCanonicalRoundTrip(SourceLocator::text(0, 4096),
                             R"({"text":{"lengthUTF8":4096,"startUTF8":0}})");
    expectCanonicalRoundTrip(SourceLocator::section("syllabus"),
                             R"({"section":{"_0":"syllabus"}})");
    expectCanonicalRoundTrip(SourceLocator::cues(4, 7), R"({"cues":{"end":7,"start":4}})");
    expectCanonicalRoundTrip(SourceLocator::whole(), R"({"whole":{}})");
}

TEST(CitationsTest, RecordsRoundTripByteForByte) {
    expectCanonicalRoundTrip(
        PayloadReference{kDigest, 18446744073709551615ULL, "application/pdf"},
        R"({"byteCount":18446744073709551615,"mediaType":"application\/pdf","sha256":")" + kDigest +
            R"("})");
    expectCanonicalRoundTrip(sampleCitation(), kSampleCitationJson);
}

// Values that make no sense still read and write unchanged: validation refuses them later.
TEST(CitationsTest, OutOfRangeLocatorsRoundTripUnchanged) {
    expectCanonicalRoundTrip(SourceLocator::page(0), R"({"page":{"_0":0}})");
    expectCanonicalRoundTrip(SourceLocator::text(-5, 3),
                             R"({"text":{"lengthUTF8":3,"startUTF8":-5}})");
    expectCanonicalRoundTrip(SourceLocator::cues(9, 2), R"({"cues":{"end":2,"start":9}})");
    expectCanonicalRoundTrip(SourceLocator::section(""), R"({"section":{"_0":""}})");
}

TEST(CitationsTest, LocatorNeedsExactlyOneCase) {
    // The first two name two cases and the last two name none that is known: "chapter" is not
    // counted as a case. Too many and too few give the same error and text.
    for (const char* json : {
             R"({"page":{"_0":3},"whole":{}})",
             R"({"text":{"lengthUTF8":1,"startUTF8":0},"cues":{"end":1,"start":0}})",
             R"({})",
             R"({"chapter":{"_0":3}})",
         }) {
        SCOPED_TRACE(json);
        try {
            decodeJson<SourceLocator>(json);
            FAIL() << "decoded";
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.kind(), JsonDecodeError::Kind::typeMismatch);
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(CitationsTest, LocatorIgnoresMembersThatNameNoCase) {
    // Extra members are skipped beside the case and inside it. For "whole", which carries no
    // values, the entire content of its object is ignored.
    EXPECT_EQ(decodeJson<SourceLocator>(R"({"note":"x","page":{"_0":3,"extra":true},"z":1})"),
              SourceLocator::page(3));
    EXPECT_EQ(decodeJson<SourceLocator>(R"({"whole":{"_0":1,"anything":[1,2]}})"),
              SourceLocator::whole());
    // An unknown member is gone once the locator is written again.
    EXPECT_EQ(encodeJson(decodeJson<SourceLocator>(R"({"cues":{"end":7,"start":4,"x":0}})")),
              R"({"cues":{"end":7,"start":4}})");
}

TEST(CitationsTest, LocatorCaseValuesMustHaveTheirKinds) {
    // Nothing is converted or filled in: text, fractions, null and missing values are refused. The
    // number 9223372036854775808 is 2^63, one more than a signed 64-bit value can hold. A case
    // without values must still be an object, so null and true fail for "whole".
    for (const char* json : {
             R"({"page":{}})",
             R"({"page":{"_0":null}})",
             R"({"page":{"_0":"3"}})",
             R"({"page":{"_0":3.5}})",
             R"({"page":{"_0":9223372036854775808}})",
             R"({"page":3})",
             R"({"whole":null})",
             R"({"whole":true})",
             R"({"text":{"startUTF8":0}})",
             R"({"text":{"lengthUTF8":1.25,"startUTF8":0}})",
             R"({"section":{"_0":7}})",
             R"({"cues":{"start":4}})",
             R"([{"page":{"_0":3}}])",
         }) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decodeJson<SourceLocator>(json), JsonDecodeError);
    }
    // The lowest signed 64-bit value, -2^63, is still in range and must be read exactly.
    EXPECT_EQ(decodeJson<SourceLocator>(R"({"page":{"_0":-9223372036854775808}})"),
              SourceLocator::page(INT64_MIN));
}

TEST(CitationsTest, ByteCountMustBeACounter) {
    // Each string is pasted in as a raw JSON token, so "\"12\"" is a text value. The last number
    // is 2^64, one past the largest count.
    for (const char* byteCount : {"-1", "1.5", "\"12\"", "null", "18446744073709551616"}) {
        std::string json = std::string(R"({"byteCount":)") + byteCount +
                           R"(,"mediaType":"text\/plain","sha256":"ab"})";
        SCOPED_TRACE(json);
        EXPECT_THROW(decodeJson<PayloadReference>(json), JsonDecodeError);
    }
    EXPECT_THROW(decodeJson<PayloadReference>(R"({"byteCount":1,"sha256":"ab"})"), JsonDecodeError);
}

TEST(CitationsTest, EveryCitationMemberIsRequired) {
    const nlohmann::json complete = nlohmann::json::parse(kSampleCitationJson);
    // Walking the sample's own members covers a field added to it later without a change here. A
    // null value must give the same error kind as a missing member.
    for (const auto& [name, value] : complete.items()) {
        SCOPED_TRACE(name);
        nlohmann::json missing = complete;
        missing.erase(name);
        expectDecodeFails(missing.dump(), JsonDecodeError::Kind::missingMember);
        nlohmann::json null = complete;
        null[name] = nullptr;
        expectDecodeFails(null.dump(), JsonDecodeError::Kind::missingMember);
    }
}

TEST(CitationsTest, CitationIdentifiersReadInEitherCaseAndMustBeUuids) {
    nlohmann::json lower = nlohmann::json::parse(kSampleCitationJson);
    // This identifier has digits only, so letter case cannot affect it. The next one has letters
    // and is the one that tests lower case.
    lower["sourceID"] = "11111111-2222-4333-8444-555555555555";
    lower["revisionID"] = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    SourceCitation decoded = decodeJson<SourceCitation>(lower.dump());
    EXPECT_EQ(decoded, sampleCitation());
    // The spelling that was read is not kept: writing yields upper case again, so equal citations
    // give identical text.
    EXPECT_EQ(encodeJson(decoded, kDocumentJson), kSampleCitationJson);

    nlohmann::json unhyphenated = nlohmann::json::parse(kSampleCitationJson);
    // All 32 hex digits are there and only the hyphens are missing, yet the value is refused.
    unhyphenated["classID"] = "0A1B2C3D4E5F4061828394A5B6C7D8E9";
    expectDecodeFails(unhyphenated.dump(), JsonDecodeError::Kind::invalidValue);
}

TEST(CitationsTest, EqualityCoversEveryField) {
    SourceCitation relabelled = sampleCitation();
    relabelled.label = "Syllabus, page three";
    EXPECT_NE(relabelled, sampleCitation());
    SourceCitation otherRevision = sampleCitation();
    otherRevision.revisionID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEF");
    EXPECT_NE(otherRevision, sampleCitation());
    SourceCitation wholeRevision = sampleCitation();
    wholeRevision.locator = SourceLocator::whole();
    EXPECT_NE(wholeRevision, sampleCitation());

    EXPECT_NE(SourceLocator::text(0, 10), SourceLocator::text(0, 11));
    // The case is part of the value: equal numbers do not make a page equal to a cue range.
    EXPECT_NE(SourceLocator::page(3), SourceLocator::cues(3, 3));
    EXPECT_NE(SourceLocator::section("Syllabus"), SourceLocator::section("syllabus"));
    // Canonically equivalent titles are equal, whereas letter case, as tested just above, still
    // separates them.
    EXPECT_EQ(SourceLocator::section(kPrecomposed), SourceLocator::section(kDecomposed));

    const PayloadReference pdf{kDigest, 10, "application/pdf"};
    EXPECT_NE(pdf, (PayloadReference{kDigest, 10, "text/plain; charset=utf-8"}));
    EXPECT_NE(pdf, (PayloadReference{kDigest, 11, "application/pdf"}));
}

// Unordered containers need equal values to have equal hashes. Since equality ignores how an
// accent is composed, the hash has to ignore it too, for section names and for media types.
TEST(CitationsTest, EqualValuesHashAlike) {
    std::hash<SourceLocator> hashLocator;
    EXPECT_EQ(hashLocator(SourceLocator::section(kPrecomposed)),
              hashLocator(SourceLocator::section(kDecomposed)));
    EXPECT_EQ(hashLocator(SourceLocator::cues(4, 7)), hashLocator(SourceLocator::cues(4, 7)));
    EXPECT_EQ(hashLocator(SourceLocator::whole()), hashLocator(SourceLocator::whole()));

    std::hash<PayloadReference> hashReference;
    EXPECT_EQ(hashReference({kDigest, 10, kPrecomposed}),
              hashReference({kDigest, 10, kDecomposed}));

    // Sets key on value: canonically equal members collapse, different cases do not.
    std::unordered_set<SourceLocator> locators{
        SourceLocator::section(kPrecomposed),
        SourceLocator::section(kDecomposed),
        SourceLocator::page(3),
        SourceLocator::cues(3, 3),
        SourceLocator::text(3, 3),
        SourceLocator::whole(),
    };
    // Six values go in and the two spellings of the section count as one, which leaves five. Page,
    // cues and text stay apart although they all hold the number 3.
    EXPECT_EQ(locators.size(), 5u);
    std::unordered_set<PayloadReference> references{{kDigest, 10, "application/pdf"},
                                                    {kDigest, 10, "application/pdf"},
                                                    {kDigest, 10, "text/plain"}};
    // The first two references are identical and collapse, while the third differs only in media
    // type and stays.
    EXPECT_EQ(references.size(), 2u);
}

}  // namespace citations_test
}  // namespace velto
