/*
 * Pins down which feed values the importer's static checks accept and which they refuse, mostly
 * through tables that place a value at a limit beside one just past it. A check under test runs
 * inside a lambda handed to a shared helper, which turns a thrown import error into its reason
 * text and a normal return into an empty optional. Acceptance and the exact refusal text can then
 * be compared in one expectation. Timestamp extraction and digests report through return values
 * instead, so those tests compare results directly. The tests share one constant digest and do not
 * depend on running order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Sha256.h"
#include "services/feed/FeedImporter.h"
#include "tests/support/FeedFixture.h"

namespace velto {
namespace feed_value_rules_test {

using testing::feedCues;

// Runs the operation and gives the reason of a FeedImportError, or nullopt if nothing was thrown.
// Another exception type is not caught here, so it fails the test instead of passing as a refusal.
template <class Operation>
std::optional<std::string> refusal(Operation&& operation) {
    try {
        operation();
    } catch (const FeedImportError& error) {
        // A non-fatal check: a wrong kind is recorded as a failure, yet the reason is still
        // returned for the caller to compare.
        EXPECT_EQ(error.kind(), FeedImportError::Kind::invalid);
        return error.reason();
    }
    return std::nullopt;
}

// A well-formed digest in lower-case hex, from which the malformed ones below are derived by
// changing one character or the length.
const std::string kDigest = Sha256::hexDigest("audio");

TEST(FeedValueRulesTest, Identifiers) {
    struct Case {
        std::string value;
        bool valid;
    };
    // The limit counts bytes, not characters: 254 letters plus a two-byte "é" make 256 bytes and
    // pass, while 255 plus "é" make 257 and fail. The NUL case passes an explicit length of 5,
    // because building the string from the bare literal would stop at the NUL and leave a valid
    // "nul".
    const Case cases[] = {
        {"g", true},
        {std::string(256, 'g'), true},
        {std::string(254, 'g') + "é", true},   // 256 bytes
        {std::string(255, 'g') + "é", false},  // 257 bytes
        {"", false},
        {"tab\there", false},         // Cc
        {"zero\u200Bwidth", false},   // Cf
        {"bom\uFEFF", false},         // Cf
        {"soft\u00ADhyphen", false},  // Cf
        {"blank and ünïcode", true},
        {std::string("nul\0x", 5), false},
        {"\xC3", false},  // not UTF-8
    };
    for (const Case& c : cases) {
        // The label passed as the second argument comes back as the refusal reason, which is why
        // the expectation below repeats it.
        auto reason = refusal([&] { FeedImporter::validateIdentifier(c.value, "generation ID"); });
        EXPECT_EQ(reason, c.valid ? std::nullopt : std::optional<std::string>("generation ID"))
            << c.value;
    }
}

TEST(FeedValueRulesTest, SourceIdentities) {
    struct Case {
        std::string filename;
        std::uint64_t size;
        std::string digest;
        bool valid;
    };
    // Refused rows depart from an accepted identity in one respect, so a failure points to one
    // rule. Size must lie between 1 and 107,374,182,400 bytes (100 GiB), both included. Replacing
    // the first digest character keeps the length at 64, so those two rows test the character and
    // not the length.
    const Case cases[] = {
        {"lecture.m4a", 1, kDigest, true},
        {"lecture.M4A", 1, kDigest, true},
        {"lecture.M4a", 1, kDigest, true},
        {".m4a", 1, kDigest, true},
        {"lecture.mp3", 1, kDigest, false},
        {"lecture.m4a.txt", 1, kDigest, false},
        {"m4a", 1, kDigest, false},
        {"dir/lecture.m4a", 1, kDigest, false},
        {"dir\\lecture.m4a", 1, kDigest, false},
        {"line\nbreak.m4a", 1, kDigest, false},
        {"", 1, kDigest, false},
        {std::string(508, 'a') + ".m4a", 1, kDigest, true},   // 512 bytes
        {std::string(509, 'a') + ".m4a", 1, kDigest, false},  // 513 bytes
        {"lecture.m4a", 0, kDigest, false},
        {"lecture.m4a", 107'374'182'400, kDigest, true},
        {"lecture.m4a", 107'374'182'401, kDigest, false},
        {"lecture.m4a", 1, "A" + kDigest.substr(1), false},  // upper-case hex
        {"lecture.m4a", 1, kDigest.substr(1), false},
        {"lecture.m4a", 1, kDigest + "0", false},
        {"lecture.m4a", 1, "g" + kDigest.substr(1), false},
    };
    for (const Case& c : cases) {
        auto reason = refusal([&] {
            SourceIdentity identity =
                FeedImporter::validatedIdentity(Text(c.filename), c.size, Text(c.digest));
            // Reached when validation accepts; a refusal throws first and skips it. It requires
            // the name, including the case of its extension, to come back unchanged.
            EXPECT_EQ(identity, (SourceIdentity{Text(c.filename), c.size, Text(c.digest)}));
        });
        // Name, size and digest faults share one reason, so the text alone cannot tell which part
        // was refused.
        EXPECT_EQ(reason,
                  c.valid ? std::nullopt : std::optional<std::string>("recording source identity"))
            << c.filename << " " << c.size << " " << c.digest;
    }
}

TEST(FeedValueRulesTest, StatusFacts) {
    // The valid baseline, with one fact already at the accepted length of 256 bytes; one byte more
    // is refused below.
    const FeedStatus good{.serverReceived = false,
                          .processing = "queued",
                          .quality = "pending",
                          .drivePublication = std::string(256, 'p'),
                          .externalIngestion = "none"};
    EXPECT_EQ(refusal([&] { FeedImporter::validateStatus(good); }), std::nullopt);
    // Puts each of three bad values into each of the four text facts, 12 combinations in total:
    // empty, one byte too long, and containing a control character.
    for (int field = 0; field < 4; ++field) {
        for (const std::string& bad : {std::string(), std::string(257, 'p'), std::string("a\rb")}) {
            // A fresh copy each time keeps a single fact bad. The pointers below refer into this
            // copy, so they have to be rebuilt with it.
            FeedStatus status = good;
            Text* facts[] = {&status.processing, &status.quality, &status.drivePublication,
                             &status.externalIngestion};
            *facts[field] = Text(bad);
            EXPECT_EQ(refusal([&] { FeedImporter::validateStatus(status); }), "status fact")
                << field << " " << bad.size();
        }
    }
}

TEST(FeedValueRulesTest, CuesAndAudioEvents) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Defaults give a valid text and no speaker, so a row that names just the two times tests the
    // interval alone.
    auto cue = [](double start, double end, std::string text = "words",
                  std::optional<std::string> speaker = std::nullopt) {
        return FeedCue{start, end, Text(text),
                       speaker ? std::optional<Text>(Text(*speaker)) : std::nullopt};
    };
    // Text defaults to empty because, unlike a cue, an event may have none.
    auto event = [](double start, double end, std::string text = "") {
        return FeedAudioEvent{start, end, Text(text)};
    };
    const std::string cueFault = "spoken cue interval/text";
    const std::string eventFault = "audio event interval/text";
    // The reason is nullopt where both lists should be accepted together.
    struct Case {
        const char* what;
        std::vector<FeedCue> cues;
        std::vector<FeedAudioEvent> events;
        std::optional<std::string> reason;
    };
    // Cues need start < end, while events also allow start == end. In both lists a start may equal
    // the previous start but not fall below it: 5 then 5 passes, 5 then 4.999 fails. Times run
    // from 0 to 604,800 seconds, which is 7 × 86,400. NaN has its own rows because every ordering
    // comparison with it is false, so a check that merely looks for values out of range would let
    // it through. Text of 65,537 bytes is fine for a cue but too long for an event. Too many
    // events are reported as "cue count" as well.
    const Case cases[] = {
        {"one cue", {cue(0, 1)}, {}, std::nullopt},
        {"no cues", {}, {}, "cue count"},
        {"100,000 cues", feedCues(100'000), {}, std::nullopt},
        {"100,001 cues", feedCues(100'001), {}, "cue count"},
        {"100,000 events",
         {cue(0, 1)},
         std::vector<FeedAudioEvent>(100'000, event(0, 0)),
         std::nullopt},
        {"100,001 events",
         {cue(0, 1)},
         std::vector<FeedAudioEvent>(100'001, event(0, 0)),
         "cue count"},
        {"start equals end", {cue(5, 5)}, {}, cueFault},
        {"equal starts", {cue(5, 6), cue(5, 7)}, {}, std::nullopt},
        {"overlap", {cue(5, 9), cue(6, 7)}, {}, std::nullopt},
        {"start goes back", {cue(5, 6), cue(4.999, 7)}, {}, cueFault},
        {"negative start", {cue(-0.001, 1)}, {}, cueFault},
        {"ends at seven days", {cue(0, 604'800)}, {}, std::nullopt},
        {"ends after seven days", {cue(0, 604'800.001)}, {}, cueFault},
        {"NaN start", {cue(nan, 1)}, {}, cueFault},
        {"infinite start", {cue(infinity, infinity)}, {}, cueFault},
        {"NaN end", {cue(0, nan)}, {}, cueFault},
        {"blank text", {cue(0, 1, " \n\t\u2028 ")}, {}, cueFault},
        {"empty text", {cue(0, 1, "")}, {}, cueFault},
        {"empty speaker", {cue(0, 1, "words", "")}, {}, std::nullopt},
        {"speaker of 256 bytes", {cue(0, 1, "w", std::string(256, 's'))}, {}, std::nullopt},
        {"speaker of 257 bytes", {cue(0, 1, "w", std::string(257, 's'))}, {}, cueFault},
        {"cue text of 64 KiB + 1", {cue(0, 1, std::string(65'537, 't'))}, {}, std::nullopt},
        {"cue text of 1 MiB", {cue(0, 1, std::string(1'048'576, 't'))}, {}, std::nullopt},
        {"cue text of 1 MiB + 1", {cue(0, 1, std::string(1'048'577, 't'))}, {}, cueFault},
        {"event of zero length", {cue(0, 1)}, {event(3, 3)}, std::nullopt},
        {"event with empty text", {cue(0, 1)}, {event(3, 4, "")}, std::nullopt},
        {"event ends before it starts", {cue(0, 1)}, {event(3, 2.5)}, eventFault},
        {"event start goes back", {cue(0, 1)}, {event(3, 4), event(2, 4)}, eventFault},
        {"event after seven days", {cue(0, 1)}, {event(0, 604'800.5)}, eventFault},
        {"event NaN", {cue(0, 1)}, {event(nan, 1)}, eventFault},
        {"event text of 64 KiB",
         {cue(0, 1)},
         {event(0, 1, std::string(65'536, 'e'))},
         std::nullopt},
        {"event text of 64 KiB + 1",
         {cue(0, 1)},
         {event(0, 1, std::string(65'537, 'e'))},
         eventFault},
        // Events are ordered independently of cues.
        {"events before cues", {cue(100, 101)}, {event(0, 1)}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Cues and events go through one call, so event rows carry a valid cue to avoid being
        // refused for having no cues.
        EXPECT_EQ(refusal([&] { FeedImporter::validateCues(c.cues, c.events); }), c.reason)
            << c.what;
    }
}

TEST(FeedValueRulesTest, LegacyTimestamps) {
    struct Case {
        std::string filename;
        std::optional<std::string> timestamp;
    };
    // The stamp must follow an underscore and be followed directly by a final lower-case ".m4a";
    // the prefix may be empty. This is stricter than the source identity check, which accepts
    // ".M4A". Digits outside ASCII match too and are returned as written, not converted.
    const Case cases[] = {
        {"CS101_2025-09-30_0905.m4a", "2025-09-30_0905"},
        {"_2025-09-30_0905.m4a", "2025-09-30_0905"},
        {"CS101_2025-09-30_0905.M4A", std::nullopt},
        {"CS101_2025-09-30_905.m4a", std::nullopt},
        {"CS101-2025-09-30_0905.m4a", std::nullopt},
        {"CS101_2025-09-30_0905.m4a.bak", std::nullopt},
        {"lecture.m4a", std::nullopt},
        {"x_9999-99-99_9999.m4a", "9999-99-99_9999"},  // any digits
        {"x_\u0662\u0660\u0662\u0665-09-30_0905.m4a", "\u0662\u0660\u0662\u0665-09-30_0905"},
    };
    for (const Case& c : cases) {
        // A name that does not match yields nullopt, not an error, so the refusal helper is not
        // needed.
        EXPECT_EQ(FeedImporter::legacyTimestamp(c.filename), c.timestamp) << c.filename;
    }
}

TEST(FeedValueRulesTest, Digests) {
    // A fixed expected value ties the digest to SHA-256 in lower-case hex, which a check of its
    // shape alone could not do.
    EXPECT_EQ(FeedImporter::digest(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(FeedImporter::validDigest(FeedImporter::digest("abc")));
    // The same 64 hex digits in upper case, so letter case is the sole ground for refusal.
    EXPECT_FALSE(FeedImporter::validDigest(
        "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
}

}  // namespace feed_value_rules_test
}  // namespace velto
