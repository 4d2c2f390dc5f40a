/*
 * These tests pin down the manifest that accompanies a context backup, from its exact JSON text to
 * the checks that refuse a damaged or inconsistent one. A valid sample manifest is built afresh
 * for the tests that need one, which then change a single aspect, so a refusal can be traced to
 * that change. The checks run from cheap to deep: header bounds, then the raw state bytes against
 * count and digest, then the decoded document against the manifest's lists. Refusals arrive as
 * repository errors whose kind is compared, while malformed JSON raises a decode error instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/BackupFormat.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/model/ContextState.h"
#include "platform/Sha256.h"
#include "tests/support/JsonTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace backup_format_test {

using Kind = ContextRepositoryError::Kind;
using fixtures::uuid;

// Both digests are well formed, 64 lower-case hex digits, but were not computed from any bytes. A
// test that compares real bytes has to replace them first.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// Fails both when nothing is thrown and when the kind differs. An exception of another type is not
// caught here and reaches the test framework, which reports it as a failure of the calling test.
template <class Action>
void expectRepositoryError(Kind expected, Action&& action) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error.kind(), expected) << error.what();
    }
}

// Passes the header checks as it stands. The state digest and count describe no real state, so the
// byte check needs both overwritten.
ContextBackupManifest sampleManifest() {
    return ContextBackupManifest{
        .version = 2,
        .createdAt = Instant{763714740.5},
        .stateSHA256 = kDigestA,
        .stateByteCount = 42,
        .payloads = {PayloadReference{kDigestB, 7, "application/pdf"}},
        .omittedAudio = {"b.m4a"},
        .includedAudioRecordingIDs = std::vector<Uuid>{uuid(1)},
        .omittedTranscriptCaches =
            std::vector<TranscriptCacheOmission>{{uuid(1), uuid(2), kDigestA}},
        .exclusions = backupExclusions(true, true),
    };
}

TEST(BackupFormatTest, ManifestIsWrittenWithSortedKeysAndRoundTrips) {
    // Keys come out in alphabetical order at each level, and the slash in the media type is
    // written as \/. The date is a bare number whose half second is exact in binary, so it
    // survives the trip without rounding.
    expectCanonicalRoundTrip(
        sampleManifest(),
        R"({"createdAt":763714740.5,"exclusions":["access grants","connection secrets",)"
        R"("derived search index","unpinned transcript caches"],)"
        R"("includedAudioRecordingIDs":["00000000-0000-4000-8000-000000000001"],)"
        R"("omittedAudio":["b.m4a"],"omittedTranscriptCaches":[{"payloadSHA256":")" +
            kDigestA +
            R"(","recordingID":"00000000-0000-4000-8000-000000000001",)"
            R"("revisionID":"00000000-0000-4000-8000-000000000002"}],)"
            R"("payloads":[{"byteCount":7,"mediaType":"application\/pdf","sha256":")" +
            kDigestB + R"("}],"stateByteCount":42,"stateSHA256":")" + kDigestA +
            R"(","version":2})");
}

TEST(BackupFormatTest, OptionalListsMayBeAbsentOrNullAndDifferFromEmpty) {
    ContextBackupManifest manifest = sampleManifest();
    manifest.includedAudioRecordingIDs.reset();
    manifest.omittedTranscriptCaches.reset();
    nlohmann::json json = nlohmann::json::parse(encodeJson(manifest));
    // An explicit null must read as an absent list, and the unknown member added next must be
    // ignored, so both changes still decode to the manifest with its lists reset.
    json["includedAudioRecordingIDs"] = nullptr;
    json["somethingNew"] = 1;
    EXPECT_EQ(decodeJson<ContextBackupManifest>(json.dump()), manifest);

    // An optional holding an empty list is not equal to an empty optional. The manifest therefore
    // keeps "nothing was omitted" apart from "no list was given".
    ContextBackupManifest withEmpty = manifest;
    withEmpty.omittedTranscriptCaches = std::vector<TranscriptCacheOmission>{};
    EXPECT_NE(withEmpty, manifest);
}

TEST(BackupFormatTest, ManifestWithoutARequiredMemberOrWithTextDateFailsToDecode) {
    const std::string good = encodeJson(sampleManifest());
    // The two optional lists are left out on purpose, because a manifest without them still
    // decodes.
    for (const char* member : {"version", "createdAt", "stateSHA256", "stateByteCount", "payloads",
                               "omittedAudio", "exclusions"}) {
        SCOPED_TRACE(member);
        // Parsed again from the complete text in each round, so that exactly one member is missing
        // at a time.
        nlohmann::json json = nlohmann::json::parse(good);
        json.erase(member);
        EXPECT_THROW(decodeJson<ContextBackupManifest>(json.dump()), JsonDecodeError);
    }
    nlohmann::json json = nlohmann::json::parse(good);
    // The member is present but has the wrong type: a date must be a number, and text is not
    // converted.
    json["createdAt"] = "2025-03-14T23:59:00Z";
    EXPECT_THROW(decodeJson<ContextBackupManifest>(json.dump()), JsonDecodeError);
}

TEST(BackupFormatTest, ExclusionsKeepTheirFixedOrder) {
    // The first three entries are present in each result. A false first argument adds "raw audio",
    // a true second one adds "unpinned transcript caches", and audio comes before the caches when
    // both apply.
    EXPECT_EQ(backupExclusions(false, true),
              (std::vector<Text>{"access grants", "connection secrets", "derived search index",
                                 "raw audio", "unpinned transcript caches"}));
    EXPECT_EQ(backupExclusions(true, false),
              (std::vector<Text>{"access grants", "connection secrets", "derived search index"}));
    EXPECT_EQ(backupExclusions(false, false).back(), Text("raw audio"));
}

TEST(BackupFormatTest, IncompleteRecoveryNoteHasExactlyTwoKeys) {
    // The note sets only the missing payloads, yet the output also carries "complete":false, which
    // comes from the type itself.
    IncompleteRecovery note{.missingPayloads = {PayloadReference{kDigestB, 3, "text/plain"}}};
    EXPECT_EQ(encodeJson(note, kDocumentJson),
              R"({"complete":false,"missingPayloads":[{"byteCount":3,"mediaType":"text\/plain",)"
              R"("sha256":")" +
                  kDigestB + R"("}]})");
}

TEST(BackupFormatTest, HeaderRefusesOtherVersionsAsUnsupportedAndBadBoundsAsInvalid) {
    struct Case {
        const char* name;
        std::function<void(ContextBackupManifest&)> change;
        // An empty optional means the header must be accepted.
        std::optional<Kind> expected;
    };
    // The bounds are tested on both sides: 64 MiB is 64 * 1024 * 1024 = 67,108,864 bytes and
    // passes, one byte more is refused. Versions 1 and 2 pass while their neighbours 0 and 3 do
    // not. Digests must be exactly 64 characters and lower case.
    const Case cases[] = {
        {"version 1", [](auto& m) { m.version = 1; }, std::nullopt},
        {"version 2", [](auto&) {}, std::nullopt},
        {"version 3", [](auto& m) { m.version = 3; }, Kind::unsupportedSchema},
        {"version 0", [](auto& m) { m.version = 0; }, Kind::unsupportedSchema},
        {"state of 64 MiB", [](auto& m) { m.stateByteCount = 67'108'864; }, std::nullopt},
        {"state over 64 MiB", [](auto& m) { m.stateByteCount = 67'108'865; }, Kind::invalidBackup},
        {"upper-case digest", [](auto& m) { m.stateSHA256 = std::string(63, 'a') + "A"; },
         Kind::invalidBackup},
        {"short digest", [](auto& m) { m.stateSHA256 = std::string(63, 'a'); },
         Kind::invalidBackup},
        {"too many payloads", [](auto& m) { m.payloads.resize(100'001, m.payloads.front()); },
         Kind::invalidBackup},
        // The version is checked first, so a future format is reported as such.
        {"version 3 with a bad digest",
         [](auto& m) {
             // Two defects at once: the reported kind shows which check ran first.
             m.version = 3;
             m.stateSHA256 = "x";
         },
         Kind::unsupportedSchema},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextBackupManifest manifest = sampleManifest();
        c.change(manifest);
        if (c.expected)
            expectRepositoryError(*c.expected, [&] { checkManifestHeader(manifest); });
        else
            EXPECT_NO_THROW(checkManifestHeader(manifest));
    }
}

// The text is 14 bytes long. Changing the letter at index 2 keeps that length, so only the digest
// can reveal it. The trailing space leaves the JSON meaning unchanged but makes 15 bytes, which
// shows that raw bytes are compared and not the parsed document.
TEST(BackupFormatTest, StateBytesMustMatchCountAndDigestExactly) {
    const std::string context = R"({"revision":1})";
    ContextBackupManifest manifest = sampleManifest();
    manifest.stateByteCount = context.size();
    manifest.stateSHA256 = Sha256::hexDigest(context);
    EXPECT_NO_THROW(checkStateBytes(manifest, context));

    std::string tampered = context;
    tampered[2] = 'R';
    expectRepositoryError(Kind::invalidBackup, [&] { checkStateBytes(manifest, tampered); });
    expectRepositoryError(Kind::invalidBackup, [&] { checkStateBytes(manifest, context + " "); });
}

TEST(BackupFormatTest, PayloadBudgetAcceptsExactlyOneGibibyte) {
    // The largest single payload is 128 MiB, and eight of them make 8 * 134,217,728 =
    // 1,073,741,824 bytes. The same digest is admitted each time and still counted, so the budget
    // does not merge duplicates.
    const PayloadReference largest{kDigestA, 134'217'728, "application/octet-stream"};
    BackupPayloadBudget budget;
    for (int i = 0; i < 8; ++i) budget.admit(largest);
    EXPECT_EQ(budget.total(), 1'073'741'824u);
    expectRepositoryError(Kind::invalidBackup, [&] {
        budget.admit(PayloadReference{kDigestB, 1, "text/plain"});
    });
    // An empty payload still fits when the budget is used up, and the refusal just before has not
    // spoiled the budget for it.
    EXPECT_NO_THROW(budget.admit(PayloadReference{kDigestB, 0, "text/plain"}));

    // A fresh budget separates the two limits: 134,217,729 bytes is far below the total of one
    // gibibyte, so only the limit for a single payload can refuse it.
    BackupPayloadBudget single;
    expectRepositoryError(Kind::invalidBackup, [&] {
        single.admit(PayloadReference{kDigestA, 134'217'729, "application/octet-stream"});
    });
}

// A backup's document (no grants) with the manifest a correct writer gives it.
struct DocumentAndManifest {
    ContextState state;
    ContextBackupManifest manifest;
};

// Takes the payload list from the document itself, after the grants are cleared, so the two agree.
// The omission names a recording that exists and a revision, uuid(99), that the document no longer
// holds. The state digest and count stay those of the sample, since the document check does not
// depend on them.
DocumentAndManifest consistentBackup() {
    DocumentAndManifest result{fixtures::smallLibrary(), sampleManifest()};
    result.state.grants.clear();
    result.manifest.payloads = allPayloads(result.state);
    result.manifest.omittedTranscriptCaches =
        std::vector<TranscriptCacheOmission>{{result.state.recordings[0].id, uuid(99), kDigestA}};
    return result;
}

TEST(BackupFormatTest, DocumentChecksAcceptAConsistentBackup) {
    DocumentAndManifest backup = consistentBackup();
    EXPECT_NO_THROW(checkBackupDocument(backup.manifest, backup.state));
    backup.manifest.omittedTranscriptCaches.reset();
    EXPECT_NO_THROW(checkBackupDocument(backup.manifest, backup.state));
}

// Each case breaks a consistent backup in one way and expects the same kind. The payload cases
// show that the manifest's list must match the document's references in both directions, with one
// entry per digest.
TEST(BackupFormatTest, DocumentChecksRefuseEveryInconsistency) {
    struct Case {
        const char* name;
        std::function<void(DocumentAndManifest&)> change;
    };
    const Case cases[] = {
        {"a grant in the document",
         [](auto& b) { b.state.grants.push_back(fixtures::grant(uuid(60), uuid(50), {})); }},
        {"omission of a revision still in the document",
         [](auto& b) {
             b.manifest.omittedTranscriptCaches->front().revisionID =
                 b.state.transcriptRevisions[0].id;
         }},
        {"omission of an unknown recording",
         [](auto& b) { b.manifest.omittedTranscriptCaches->front().recordingID = uuid(98); }},
        {"omission with a malformed digest",
         [](auto& b) { b.manifest.omittedTranscriptCaches->front().payloadSHA256 = "abc"; }},
        {"one revision omitted twice",
         [](auto& b) {
             // The argument refers into the vector that is growing, which the standard library
             // must handle even when it reallocates.
             b.manifest.omittedTranscriptCaches->push_back(
                 b.manifest.omittedTranscriptCaches->front());
         }},
        {"too many omissions",
         [](auto& b) {
             auto& list = *b.manifest.omittedTranscriptCaches;
             list.resize(100'001, list.front());
         }},
        {"an unreferenced payload entry",
         [](auto& b) {
             // The document refers to no payload with this digest, so the entry has no
             // counterpart.
             b.manifest.payloads.push_back(PayloadReference{kDigestA, 1, "text/plain"});
         }},
        {"a referenced payload without entry", [](auto& b) { b.manifest.payloads.pop_back(); }},
        {"one digest listed twice",
         [](auto& b) { b.manifest.payloads.push_back(b.manifest.payloads.front()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentAndManifest backup = consistentBackup();
        c.change(backup);
        expectRepositoryError(Kind::invalidBackup,
                              [&] { checkBackupDocument(backup.manifest, backup.state); });
    }
}

}  // namespace backup_format_test
}  // namespace velto
