// Every rule of the feed format refuses the whole generation through the full import, and the
// library stays as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Sha256.h"
#include "tests/support/FeedImportTesting.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace feed_import_refusal_test {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::feedCues;
using testing::FeedFixture;

const char* const kTranscribed = "CS101_2025-09-30_0905.m4a";
const char* const kPlain = "CS102_lecture.m4a";

// Two recordings, one with a transcript, and one retirement of a recording nobody knows.
FeedFixture baseFeed() {
    FeedFixture feed;
    feed.addTranscribedRecording(kTranscribed, feedCues(3));
    feed.addRecording(kPlain);
    feed.addRetirement("CS100_old.m4a");
    return feed;
}

// Rewrites the only payload of the feed through its JSON form, keeping the reference right.
void editPayload(FeedFixture& feed, const std::function<void(json&)>& edit) {
    FeedRecording& recording = feed.index.recordings[0];
    json payload = json::parse(feed.payloadFiles.begin()->second);
    edit(payload);
    feed.payloadFiles.clear();
    feed.attachPayload(recording, payload.dump());
}

struct Case {
    const char* what;
    std::function<void(FeedFixture&)> editFeed;
    std::function<void(json&)> editIndex;             // applied to the index JSON after editFeed
    std::function<void(const fs::path&)> editFolder;  // applied after writing
    std::optional<FeedImportError> expected;
};

using E = FeedImportError;

class FeedImportRefusalTest : public testing::FeedImportFixture {
  protected:
    std::optional<FeedImportError> run(const Case& c, const std::string& folder) {
        FeedFixture feed = baseFeed();
        // Accepted cases accumulate in the library; each is its own generation.
        feed.index.generationID = Text("generation-" + folder);
        if (c.editFeed) c.editFeed(feed);
        std::string indexBytes = feed.indexBytes();
        if (c.editIndex) {
            json index = json::parse(indexBytes);
            c.editIndex(index);
            indexBytes = index.dump();
        }
        feed.write(feedFolder(folder), indexBytes);
        if (c.editFolder) c.editFolder(feedFolder(folder));
        return refusalOf([&] { importer_.importGeneration(feedFolder(folder)); });
    }

    void runAll(const std::vector<Case>& cases) {
        int number = 0;
        for (const Case& c : cases) {
            const std::optional<FeedImportError> refusal =
                run(c, "case-" + std::to_string(number++));
            EXPECT_EQ(refusal, c.expected) << c.what;
            // Equal errors read the same; whether the poll waits for the feed is told apart.
            if (refusal && c.expected) {
                EXPECT_EQ(refusal->mayStillArrive(), c.expected->mayStillArrive()) << c.what;
            }
        }
    }
};

const std::string kUpperDigest = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

TEST_F(FeedImportRefusalTest, TheIndex) {
    const E contract = E::invalid("index.json does not match the feed contract");
    runAll({
        {"complete false",
         {},
         [](json& i) { i["complete"] = false; },
         {},
         E::incomplete("index.json")},
        {"schema 2", {}, [](json& i) { i["schema_version"] = 2; }, {}, E::unsupportedSchema(2)},
        {"schema 2 with a broken recording",
         {},
         [](json& i) {
             i["schema_version"] = 2;
             i["recordings"][0].erase("status");
         },
         {},
         contract},
        {"not JSON",
         {},
         {},
         [](const fs::path& f) { testing::writeFile(f / "index.json", "{"); },
         contract},
        {"empty file",
         {},
         {},
         [](const fs::path& f) { testing::writeFile(f / "index.json", ""); },
         contract},
        {"an array", {}, [](json& i) { i = json::array(); }, {}, contract},
        {"generation id missing", {}, [](json& i) { i.erase("generation_id"); }, {}, contract},
        {"producer null", {}, [](json& i) { i["producer"] = nullptr; }, {}, contract},
        {"complete as a string", {}, [](json& i) { i["complete"] = "true"; }, {}, contract},
        {"recordings missing", {}, [](json& i) { i.erase("retirements"); }, {}, contract},
        {"size as a string",
         {},
         [](json& i) { i["recordings"][1]["size_bytes"] = "4096"; },
         {},
         contract},
        {"negative size", {}, [](json& i) { i["recordings"][1]["size_bytes"] = -1; }, {}, contract},
        {"fractional size",
         {},
         [](json& i) { i["recordings"][1]["size_bytes"] = 4096.5; },
         {},
         contract},
        {"status missing a fact",
         {},
         [](json& i) { i["recordings"][1]["status"].erase("quality"); },
         {},
         contract},
        {"retirement without reason",
         {},
         [](json& i) { i["retirements"][0].erase("reason"); },
         {},
         contract},
        {"empty generation id",
         {},
         [](json& i) { i["generation_id"] = ""; },
         {},
         E::invalid("generation ID")},
        {"producer id with a control character",
         {},
         [](json& i) { i["producer"]["id"] = "lecture\u0007"; },
         {},
         E::invalid("producer ID")},
        {"environment of 257 bytes",
         {},
         [](json& i) { i["producer"]["environment"] = std::string(257, 'e'); },
         {},
         E::invalid("producer environment")},
        {"export time without zone",
         {},
         [](json& i) { i["exported_at"] = "2025-09-30T17:05:00"; },
         {},
         E::invalid("export time")},
        {"export time as a date",
         {},
         [](json& i) { i["exported_at"] = "2025-09-30"; },
         {},
         E::invalid("export time")},
    });
}

TEST_F(FeedImportRefusalTest, RecordingsAndRetirements) {
    const E identity = E::invalid("recording source identity");
    const E retirement = E::invalid("invalid retirement or simultaneous live/retired source");
    runAll({
        {"10,001 recordings",
         [](FeedFixture& f) {
             for (int i = 0; i < 9'999; ++i) f.addRecording("r" + std::to_string(i) + ".m4a");
         },
         {},
         {},
         E::invalid("too many recordings")},
        {"10,001 retirements",
         [](FeedFixture& f) {
             for (int i = 0; i < 10'000; ++i) f.addRetirement("r" + std::to_string(i) + ".m4a");
         },
         {},
         {},
         E::invalid("too many recordings")},
        {"other extension",
         [](FeedFixture& f) { f.index.recordings[1].filename = "a.mp3"; },
         {},
         {},
         identity},
        {"slash in the name",
         [](FeedFixture& f) { f.index.recordings[1].filename = "a/b.m4a"; },
         {},
         {},
         identity},
        {"upper-case hex",
         [](FeedFixture& f) { f.index.recordings[1].sha256 = Text(kUpperDigest); },
         {},
         {},
         identity},
        {"size 0", [](FeedFixture& f) { f.index.recordings[1].sizeBytes = 0; }, {}, {}, identity},
        {"size 100 GiB + 1",
         [](FeedFixture& f) { f.index.recordings[1].sizeBytes = 107'374'182'401; },
         {},
         {},
         identity},
        {"same identity twice",
         [](FeedFixture& f) { f.addRecording(kPlain); },
         {},
         {},
         E::invalid("duplicate source identity")},
        {"same identity twice, canonically equivalent names",
         [](FeedFixture& f) {
             const FeedRecording composed = f.addRecording("caf\u00E9.m4a");
             FeedRecording& decomposed = f.addRecording("cafe\u0301.m4a");
             decomposed.sizeBytes = composed.sizeBytes;
             decomposed.sha256 = composed.sha256;
         },
         {},
         {},
         E::invalid("duplicate source identity")},
        {"accepted job with a line break",
         [](FeedFixture& f) { f.index.recordings[1].acceptedJobID = Text("job\n1"); },
         {},
         {},
         E::invalid("accepted job ID")},
        {"empty status fact",
         [](FeedFixture& f) { f.index.recordings[1].status.drivePublication = ""; },
         {},
         {},
         E::invalid("status fact")},
        {"retirement size 0",
         [](FeedFixture& f) { f.index.retirements[0].sizeBytes = 0; },
         {},
         {},
         identity},
        {"retirement of a listed recording",
         [](FeedFixture& f) { f.addRetirement(kPlain); },
         {},
         {},
         retirement},
        {"the same retirement twice",
         [](FeedFixture& f) { f.addRetirement("CS100_old.m4a"); },
         {},
         {},
         retirement},
        {"retirement with an empty reason",
         [](FeedFixture& f) { f.index.retirements[0].reason = ""; },
         {},
         {},
         retirement},
        {"retirement reason of 1,025 bytes",
         [](FeedFixture& f) { f.index.retirements[0].reason = Text(std::string(1'025, 'r')); },
         {},
         {},
         retirement},
    });
}

TEST_F(FeedImportRefusalTest, TranscriptReferences) {
    const E eligibility =
        E::invalid("transcript content requires a received, quality-eligible source");
    const E job = E::invalid("transcript does not match the accepted job");
    const E reference = E::invalid("transcript payload reference");
    runAll({
        {"quality differs in letter case",
         [](FeedFixture& f) { f.index.recordings[0].status.quality = "Passed"; },
         {},
         {},
         eligibility},
        {"quality not eligible",
         [](FeedFixture& f) { f.index.recordings[0].status.quality = "rejected"; },
         {},
         {},
         eligibility},
        {"server did not receive it",
         [](FeedFixture& f) { f.index.recordings[0].status.serverReceived = false; },
         {},
         {},
         eligibility},
        {"accepted job null",
         {},
         [](json& i) { i["recordings"][0]["accepted_job_id"] = nullptr; },
         {},
         job},
        {"accepted job differs",
         [](FeedFixture& f) { f.index.recordings[0].transcript->acceptedJobID = "job-other"; },
         {},
         {},
         job},
        {"upper-case payload digest",
         {},
         [](json& i) {
             auto& t = i["recordings"][0]["transcript"];
             std::string upper = t["sha256"];
             for (char& c : upper) c = char(std::toupper(c));
             t["sha256"] = upper;
             t["path"] = "payloads/" + upper + ".json";
         },
         {},
         reference},
        {"path with a leading ./",
         {},
         [](json& i) {
             auto& t = i["recordings"][0]["transcript"];
             t["path"] = "./" + t["path"].get<std::string>();
         },
         {},
         reference},
        {"path naming another digest",
         {},
         [](json& i) {
             i["recordings"][0]["transcript"]["path"] =
                 "payloads/" + Sha256::hexDigest("other") + ".json";
         },
         {},
         reference},
        {"size 0",
         [](FeedFixture& f) { f.index.recordings[0].transcript->sizeBytes = 0; },
         {},
         {},
         reference},
        {"size 32 MiB + 1",
         [](FeedFixture& f) { f.index.recordings[0].transcript->sizeBytes = 33'554'433; },
         {},
         {},
         reference},
        {"payloads folder is a link",
         {},
         {},
         [](const fs::path& folder) {
             fs::rename(folder / "payloads", folder / "real-payloads");
             fs::create_directory_symlink(folder / "real-payloads", folder / "payloads");
         },
         E::incomplete("payloads")},
        {"payload file is a named pipe",
         {},
         {},
         [](const fs::path& folder) {
             for (const auto& entry : fs::directory_iterator(folder / "payloads")) {
                 fs::remove(entry.path());
                 ASSERT_EQ(::mkfifo(entry.path().c_str(), 0600), 0);
             }
         },
         E::unmatchedPayload("bounded regular file required")},
        {"short payload",
         [](FeedFixture& f) { f.index.recordings[0].transcript->sizeBytes += 1; },
         {},
         {},
         E::unmatchedPayload("payload size mismatch")},
        {"payload bytes changed, same length",
         {},
         {},
         [](const fs::path& folder) {
             for (const auto& entry : fs::directory_iterator(folder / "payloads")) {
                 std::string bytes = testing::readFile(entry.path());
                 bytes[bytes.find("Cue 0") + 4] = '9';  // same length, still valid JSON
                 testing::writeFile(entry.path(), bytes);
             }
         },
         E::unmatchedPayload("payload digest mismatch")},
    });
}

TEST_F(FeedImportRefusalTest, AMissingPayloadFileIsNamedByItsDigest) {
    FeedFixture feed = baseFeed();
    const std::string name = feed.payloadFiles.begin()->first;
    feed.write(feedFolder());
    fs::remove(feedFolder() / "payloads" / name);
    EXPECT_EQ(refusalOf([&] { importer_.importGeneration(feedFolder()); }), E::incomplete(name));
}

TEST_F(FeedImportRefusalTest, TranscriptPayloads) {
    const E contract = E::invalid("transcript payload does not match the feed contract");
    const E mismatch = E::invalid("transcript identity or generated time mismatch");
    auto payload = [](std::function<void(json&)> edit) {
        return [edit](FeedFixture& f) { editPayload(f, edit); };
    };
    runAll({
        {"not JSON",
         [](FeedFixture& f) {
             f.payloadFiles.clear();
             f.attachPayload(f.index.recordings[0], "[1,");
         },
         {},
         {},
         contract},
        {"cues missing", payload([](json& p) { p.erase("cues"); }), {}, {}, contract},
        {"audio events null",
         payload([](json& p) { p["audio_events"] = nullptr; }),
         {},
         {},
         contract},
        {"cue text a number", payload([](json& p) { p["cues"][0]["text"] = 3; }), {}, {}, contract},
        {"schema 2",
         payload([](json& p) { p["schema_version"] = 2; }),
         {},
         {},
         E::unsupportedSchema(2)},
        {"invalid file name",
         payload([](json& p) { p["filename"] = "x.wav"; }),
         {},
         {},
         E::invalid("recording source identity")},
        {"another recording's name",
         payload([](json& p) { p["filename"] = kPlain; }),
         {},
         {},
         mismatch},
        {"another size",
         payload([](json& p) { p["size_bytes"] = p["size_bytes"].get<std::uint64_t>() + 1; }),
         {},
         {},
         mismatch},
        {"another job", payload([](json& p) { p["accepted_job_id"] = "job-2"; }), {}, {}, mismatch},
        {"generated time without zone",
         payload([](json& p) { p["generated_at"] = "2025-09-30T17:05:00"; }),
         {},
         {},
         mismatch},
        {"no cues",
         payload([](json& p) { p["cues"] = json::array(); }),
         {},
         {},
         E::invalid("cue count")},
        {"100,001 cues",
         [](FeedFixture& f) {
             f.payloadFiles.clear();
             FeedRecording& r = f.index.recordings[0];
             f.attachPayload(r, encodeJson(FeedFixture::payloadFor(r, feedCues(100'001))));
         },
         {},
         {},
         E::invalid("cue count")},
        {"cue start equals end",
         payload([](json& p) { p["cues"][1]["end"] = p["cues"][1]["start"]; }),
         {},
         {},
         E::invalid("spoken cue interval/text")},
        {"blank cue text",
         payload([](json& p) { p["cues"][2]["text"] = " \n "; }),
         {},
         {},
         E::invalid("spoken cue interval/text")},
        {"audio event ending before it starts",
         payload([](json& p) {
             p["audio_events"] = json::array({{{"start", 4}, {"end", 3}, {"text", ""}}});
         }),
         {},
         {},
         E::invalid("audio event interval/text")},
    });
}

// File names compare under canonical equivalence: a transcript that names its recording in
// the decomposed form of the index's composed name is that recording's transcript.
TEST_F(FeedImportRefusalTest, ATranscriptMayNameItsRecordingInACanonicallyEquivalentForm) {
    FeedFixture feed;
    feed.addTranscribedRecording("caf\u00E9.m4a");
    editPayload(feed, [](json& p) { p["filename"] = "cafe\u0301.m4a"; });
    EXPECT_EQ(refusalOf([&] { importFeed(feed); }), std::nullopt);
    EXPECT_EQ(repository_.state().transcriptRevisions.size(), 1u);
}

TEST_F(FeedImportRefusalTest, EdgesThatAreAccepted) {
    runAll({
        {"extra keys everywhere",
         [](FeedFixture& f) {
             editPayload(f, [](json& p) {
                 p["model"] = "whisper";
                 p["cues"][0]["confidence"] = 0.9;
             });
         },
         [](json& i) {
             i["notes"] = {{"any", "thing"}};
             i["producer"]["version"] = "2.1";
             i["recordings"][1]["status"]["extra"] = true;
         },
         {},
         std::nullopt},
        {"empty lists",
         [](FeedFixture& f) {
             f.index.recordings.clear();
             f.index.retirements.clear();
             f.payloadFiles.clear();
         },
         {},
         {},
         std::nullopt},
        {"accepted job null without transcript",
         {},
         [](json& i) { i["recordings"][1]["accepted_job_id"] = nullptr; },
         {},
         std::nullopt},
        {"upper-case extension and 100 GiB",
         [](FeedFixture& f) {
             f.index.recordings[1].filename = "LOUD.M4A";
             f.index.recordings[1].sizeBytes = 107'374'182'400;
         },
         {},
         {},
         std::nullopt},
        {"eligible and accepted quality words",
         [](FeedFixture& f) {
             f.index.recordings[0].status.quality = "eligible";
             f.addTranscribedRecording("second.m4a").status.quality = "accepted";
         },
         {},
         {},
         std::nullopt},
        {"fractional and offset export time",
         {},
         [](json& i) { i["exported_at"] = "2025-09-30T10:05:00.250-07:00"; },
         {},
         std::nullopt},
    });
}

TEST_F(FeedImportRefusalTest, ExactlyOneHundredThousandCuesImport) {
    FeedFixture feed;
    feed.addTranscribedRecording("long.m4a", feedCues(100'000));
    const FeedImportResult result = importFeed(feed);
    EXPECT_EQ(result.importedTranscripts, 1);
    EXPECT_EQ(repository_.state().transcriptRevisions.at(0).cues.size(), 100'000u);
}

TEST_F(FeedImportRefusalTest, ATranscriptOfExactly32MiBImports) {
    FeedFixture feed;
    FeedRecording& recording = feed.addTranscribedRecording("big.m4a");
    json payload = json::parse(feed.payloadFiles.begin()->second);
    payload["padding"] = "";
    const std::size_t base = payload.dump().size();
    payload["padding"] = std::string(33'554'432 - base, 'p');
    feed.payloadFiles.clear();
    feed.attachPayload(recording, payload.dump());
    ASSERT_EQ(recording.transcript->sizeBytes, 33'554'432);
    EXPECT_EQ(importFeed(feed).importedTranscripts, 1);
}

}  // namespace feed_import_refusal_test
}  // namespace velto
