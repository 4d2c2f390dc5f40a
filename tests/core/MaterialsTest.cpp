/*
 * Checks that source materials and their revisions keep an exact JSON form, and that decoding
 * rejects incomplete or malformed records. Builder functions return fresh records, and each has a
 * constant holding the JSON text expected for it. Some tests compare a record with its text.
 * Others parse the text, alter one part, and decode the result to see whether it equals the
 * builder's record or throws. A change to a builder therefore needs the same change in its JSON
 * constant.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/model/Materials.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace materials_test {

// The text must be a well-formed UUID, because the parse result is dereferenced without a check.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}

WebAddress address(const char* text) {
    return *WebAddress::parse(text);
}

const PayloadReference kOriginal{"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                                 52311, "application/pdf"};
// Serves as the extracted text of the sample revision and as the original of the web link
// revision. Its fields all differ from those of kOriginal, so swapping the two payloads would show
// up in a comparison.
const PayloadReference kExtracted{
    "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752", 4096,
    "application/vnd.velto.extracted+json"};

SourceMaterial sampleMaterial() {
    // The IDs tie the samples together: currentRevisionID is the id of sampleRevision(), whose
    // materialID is the id used here.
    return SourceMaterial{
        .id = uuid("11111111-2222-4333-8444-555555555555"),
        .classID = uuid("0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9"),
        .title = "Problem Set 4",
        .kind = "zantic-canvas",
        .origin = "Zantic Canvas \u00B7 https://canvas.example.edu/courses/12/assignments/34",
        .createdAt = Instant{763714740.5},
        .currentRevisionID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
    };
}

const std::string kSampleMaterialJson =
    R"({"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","createdAt":763714740.5,)"
    R"("currentRevisionID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
    R"("id":"11111111-2222-4333-8444-555555555555","kind":"zantic-canvas",)"
    "\"origin\":\"Zantic Canvas \u00B7 "
    "https:\\/\\/canvas.example.edu\\/courses\\/12\\/assignments\\/34\","
    R"("title":"Problem Set 4"})";

MaterialRevision sampleRevision() {
    // Every optional member is filled, so the matching JSON shows all of them. The creation time
    // is negative and fractional, while dueAt is whole and must be written without a decimal
    // point.
    return MaterialRevision{
        .id = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
        .materialID = uuid("11111111-2222-4333-8444-555555555555"),
        .sequence = 2,
        .original = kOriginal,
        .text = kExtracted,
        .extractorVersion = "velto-extract-1",
        .createdAt = Instant{-12.25},
        .extractionState = "ready",
        .originalFilename = "ps4.pdf",
        .importedSource =
            ImportedMaterialSource{
                .provider = "Zantic Canvas",
                .title = "Problem Set 4",
                .url = address("https://canvas.example.edu/courses/12/assignments/34"),
            },
        .courseworkContext =
            ImportedCourseworkContext{
                .title = "Problem Set 4",
                .kind = "assignment",
                .dueAt = Instant{763714740},
            },
    };
}

const std::string kSampleRevisionJson =
    R"({"courseworkContext":{"dueAt":763714740,"kind":"assignment","title":"Problem Set 4"},)"
    R"("createdAt":-12.25,"extractionState":"ready","extractorVersion":"velto-extract-1",)"
    R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
    R"("importedSource":{"provider":"Zantic Canvas","title":"Problem Set 4",)"
    R"("url":"https:\/\/canvas.example.edu\/courses\/12\/assignments\/34"},)"
    R"("materialID":"11111111-2222-4333-8444-555555555555",)"
    R"("original":{"byteCount":52311,"mediaType":"application\/pdf",)"
    R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},)"
    R"("originalFilename":"ps4.pdf","sequence":2,)"
    R"("text":{"byteCount":4096,"mediaType":"application\/vnd.velto.extracted+json",)"
    R"("sha256":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752"}})";

// A saved web link: no provenance, no coursework facts, the extraction doubles as original.
MaterialRevision webLinkRevision() {
    MaterialRevision revision = sampleRevision();
    revision.sequence = 1;
    revision.original = kExtracted;
    revision.text = std::nullopt;
    revision.extractionState = "failed";
    revision.originalFilename = "Web Link.json";
    revision.importedSource = std::nullopt;
    revision.courseworkContext = std::nullopt;
    return revision;
}

// The three optionals that were cleared have no key here at all, not even one with a null value.
const std::string kWebLinkRevisionJson =
    R"({"createdAt":-12.25,"extractionState":"failed","extractorVersion":"velto-extract-1",)"
    R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
    R"("materialID":"11111111-2222-4333-8444-555555555555",)"
    R"("original":{"byteCount":4096,"mediaType":"application\/vnd.velto.extracted+json",)"
    R"("sha256":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752"},)"
    R"("originalFilename":"Web Link.json","sequence":1})";

TEST(MaterialsTest, RecordsRoundTripByteForByte) {
    expectCanonicalRoundTrip(sampleMaterial(), kSampleMaterialJson);
    expectCanonicalRoundTrip(sampleRevision(), kSampleRevisionJson);
    expectCanonicalRoundTrip(webLinkRevision(), kWebLinkRevisionJson);
}

TEST(MaterialsTest, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
    SourceMaterial unpointed = sampleMaterial();
    unpointed.currentRevisionID = std::nullopt;
    // dump() writes sorted keys and plain slashes, so this comparison covers encodeJson with its
    // default options. The constants with \/ match only the kDocumentJson form used further down.
    nlohmann::json withoutPointer = nlohmann::json::parse(kSampleMaterialJson);
    withoutPointer.erase("currentRevisionID");
    EXPECT_EQ(encodeJson(unpointed), withoutPointer.dump());

    nlohmann::json material = nlohmann::json::parse(kSampleMaterialJson);
    material["currentRevisionID"] = nullptr;
    EXPECT_EQ(decodeJson<SourceMaterial>(material.dump()), unpointed);

    nlohmann::json revision = nlohmann::json::parse(kWebLinkRevisionJson);
    for (const char* name : {"text", "importedSource", "courseworkContext"})
        revision[name] = nullptr;
    const MaterialRevision decoded = decodeJson<MaterialRevision>(revision.dump());
    EXPECT_EQ(decoded, webLinkRevision());
    // Writing the decoded record again must give the text without the three keys, which shows that
    // a null that was read does not come back as a null.
    EXPECT_EQ(encodeJson(decoded, kDocumentJson), kWebLinkRevisionJson);

    ImportedCourseworkContext undated{"Quiz 1", "quiz", std::nullopt};
    expectCanonicalRoundTrip(undated, R"({"kind":"quiz","title":"Quiz 1"})");
    EXPECT_EQ(
        decodeJson<ImportedCourseworkContext>(R"({"dueAt":null,"kind":"quiz","title":"Quiz 1"})"),
        undated);
}

TEST(MaterialsTest, UnknownMembersAreIgnoredAndGoneAfterWriting) {
    nlohmann::json revision = nlohmann::json::parse(kSampleRevisionJson);
    // Unknown members are added at the top level and inside two nested records, since each nested
    // record is decoded in its own right.
    revision["note"] = "x";
    revision["importedSource"]["icon"] = 3;
    revision["original"]["etag"] = "abc";
    const MaterialRevision decoded = decodeJson<MaterialRevision>(revision.dump());
    EXPECT_EQ(decoded, sampleRevision());
    EXPECT_EQ(encodeJson(decoded, kDocumentJson), kSampleRevisionJson);
}

TEST(MaterialsTest, RequiredMembersMustBePresent) {
    // The json pointer does two jobs: it supplies the text to break, and its address later selects
    // the record type to decode.
    struct Case {
        const std::string* json;
        const char* member;
    };
    // Optional members such as currentRevisionID, text, importedSource and courseworkContext are
    // left out, because their absence is valid.
    const Case cases[] = {
        {&kSampleMaterialJson, "id"},
        {&kSampleMaterialJson, "classID"},
        {&kSampleMaterialJson, "title"},
        {&kSampleMaterialJson, "kind"},
        {&kSampleMaterialJson, "origin"},
        {&kSampleMaterialJson, "createdAt"},
        {&kSampleRevisionJson, "id"},
        {&kSampleRevisionJson, "materialID"},
        {&kSampleRevisionJson, "sequence"},
        {&kSampleRevisionJson, "original"},
        {&kSampleRevisionJson, "extractorVersion"},
        {&kSampleRevisionJson, "createdAt"},
        {&kSampleRevisionJson, "extractionState"},
        {&kSampleRevisionJson, "originalFilename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // A null required member must be reported just like a missing one, with the same error
        // kind and path.
        for (bool asNull : {false, true}) {
            nlohmann::json broken = nlohmann::json::parse(*c.json);
            if (asNull)
                broken[c.member] = nullptr;
            else
                broken.erase(c.member);
            // A try block is used instead of EXPECT_THROW because the error's kind and path are
            // checked too. FAIL() returns from the test, so the first case that decodes ends the
            // whole loop.
            try {
                if (c.json == &kSampleMaterialJson)
                    decodeJson<SourceMaterial>(broken.dump());
                else
                    decodeJson<MaterialRevision>(broken.dump());
                FAIL() << "decoded";
            } catch (const JsonDecodeError& error) {
                EXPECT_EQ(error.kind(), JsonDecodeError::Kind::missingMember);
                EXPECT_EQ(error.path(), c.member);
            }
        }
    }
}

TEST(MaterialsTest, NestedRecordsFailTheRevision) {
    // Each pair is a JSON pointer and a replacement string, where "remove" means erasing the
    // member. An optional record must be complete once it is present, and dueAt, which may be
    // absent or null, still may not hold text such as "soon".
    const char* nestedBreaks[][2] = {
        {"/importedSource/provider", "remove"},
        {"/importedSource/url", "not a url"},
        {"/importedSource/url", ""},
        {"/courseworkContext/kind", "remove"},
        {"/courseworkContext/dueAt", "soon"},
        {"/original/byteCount", "remove"},
        {"/text/sha256", "remove"},
    };
    for (const auto& [pointer, replacement] : nestedBreaks) {
        SCOPED_TRACE(std::string(pointer) + " " + replacement);
        nlohmann::json revision = nlohmann::json::parse(kSampleRevisionJson);
        nlohmann::json::json_pointer target(pointer);
        if (std::string(replacement) == "remove")
            revision[target.parent_pointer()].erase(target.back());
        else
            revision[target] = replacement;
        EXPECT_THROW(decodeJson<MaterialRevision>(revision.dump()), JsonDecodeError);
    }
}

TEST(MaterialsTest, SequenceIsACounter) {
    for (const char* sequence : {"-1", "1.5", "\"2\"", "18446744073709551616"}) {
        SCOPED_TRACE(sequence);
        nlohmann::json revision = nlohmann::json::parse(kSampleRevisionJson);
        std::string json = revision.dump();
        // The number is replaced in the text so that the decoder meets the exact token, even
        // 18446744073709551616, which is 2^64 and one too large for 64 bits. The 12 is the length
        // of "sequence":2 with its quotes, and dump() puts no space after the colon.
        json.replace(json.find("\"sequence\":2"), 12, std::string("\"sequence\":") + sequence);
        EXPECT_THROW(decodeJson<MaterialRevision>(json), JsonDecodeError);
    }
    MaterialRevision last = webLinkRevision();
    // The largest 64-bit value must survive exactly; passing through a double would round it up to
    // 2^64.
    last.sequence = UINT64_MAX;
    std::string json = kWebLinkRevisionJson;
    json.replace(json.find("\"sequence\":1"), 12, "\"sequence\":18446744073709551615");
    expectCanonicalRoundTrip(last, json);
}

TEST(MaterialsTest, OriginJoinsProviderAndAddressWithAMiddleDot) {
    const ImportedMaterialSource mail{
        .provider = "Gmail",
        .title = "Re: lab partners",
        .url = address("https://mail.google.com/mail/u/0/#all/18c2f0e1a2b3c4d5"),
    };
    // The separator is spelled out in bytes: a plain space, C2 B7 (the middle dot in UTF-8), and
    // another plain space.
    EXPECT_EQ(mail.origin().str(),
              "Gmail\x20\xC2\xB7\x20https://mail.google.com/mail/u/0/#all/18c2f0e1a2b3c4d5");
    // The derived text is never written.
    EXPECT_EQ(encodeJson(mail).find("origin"), std::string::npos);
}

TEST(MaterialsTest, EqualityCoversNestedFields) {
    // Each case changes one field inside an optional nested record, so an equality that only
    // checked whether the optionals were present would fail here.
    MaterialRevision otherAddress = sampleRevision();
    otherAddress.importedSource->url =
        address("https://canvas.example.edu/courses/12/assignments/35");
    EXPECT_NE(otherAddress, sampleRevision());

    MaterialRevision undated = sampleRevision();
    undated.courseworkContext->dueAt = std::nullopt;
    EXPECT_NE(undated, sampleRevision());

    MaterialRevision otherMediaType = sampleRevision();
    otherMediaType.text->mediaType = "application/json";
    EXPECT_NE(otherMediaType, sampleRevision());

    // Canonically equivalent titles are the same title; a difference of case is not.
    SourceMaterial decomposed = sampleMaterial();
    SourceMaterial precomposed = sampleMaterial();
    // Here the accent is a combining mark after a plain e (bytes 65 CC 81), while the other title
    // uses the single character é (C3 A9). A bytewise comparison would call them different.
    decomposed.title = "Cafe\u0301 notes";
    precomposed.title = "Caf\u00E9 notes";
    EXPECT_EQ(decomposed, precomposed);
    precomposed.title = "caf\u00E9 notes";
    EXPECT_NE(decomposed, precomposed);
}

}  // namespace materials_test
}  // namespace velto
