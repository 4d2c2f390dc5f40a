// Takes left behind by a process that ended mid-recording: what the journal names is cut back
// to its whole fragments where it stops inside its last one (and nowhere else), finalized and
// handed over as the file then holds it, while anything that is not such a take, or that a
// running recorder still holds, is left exactly as it is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureLease.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioFileProbe.h"
#include "platform/audio/TornFragment.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileTesting.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/TakeTesting.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WholeSecondTimesDrive.h"

namespace velto {
namespace take_recovery_test {

namespace fs = std::filesystem;

const std::string kChild = velto::testing::builtPath(VELTO_CAPTURE_CHILD).string();
// What the check says of a file whose reads fail.
constexpr const char* kUnreadable =
    "The finalized audio could not be read. The file was preserved without a completion marker.";

using testing::Box;
using testing::boxesOf;
using testing::writeUnfinishedTake;

void cutTo(const fs::path& path, std::uintmax_t size) {
    fs::resize_file(path, size);
}

std::uint64_t wholeLength(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t length = lengthWithoutTornFragment(fd, fs::file_size(path));
    ::close(fd);
    return length;
}

Box lastBox(const fs::path& path, const std::string& type) {
    const std::vector<Box> boxes = boxesOf(path);
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box)
        if (box->type == type) return *box;
    ADD_FAILURE() << "no " << type << " box";
    return {};
}

// The file cut inside its first fragment's media data, as a recorder writing long fragments
// leaves it: its headers and nothing whole after them.
void cutInsideFirstFragment(const fs::path& path) {
    for (const Box& box : boxesOf(path)) {
        if (box.type != "mdat") continue;
        cutTo(path, box.offset + box.size / 2);
        return;
    }
    ADD_FAILURE() << "no fragment";
}

// What the library would file for the file as it is now.
struct Identity {
    std::uint64_t sizeBytes = 0;
    std::string sha256;

    static Identity ofFile(const fs::path& path) {
        return {fs::file_size(path), Sha256::hexDigest(testing::readFile(path))};
    }
    static Identity of(const FinalizedCapture& capture) {
        return {capture.sizeBytes, capture.sha256};
    }
    static Identity ofMarker(const fs::path& audio) {
        RecordingManifest marker = RecordingManifest::read(RecordingManifest::markerPath(audio));
        return {marker.sizeBytes, marker.sha256};
    }
    bool operator==(const Identity&) const = default;
};

void PrintTo(const Identity& identity, std::ostream* out) {
    *out << identity.sizeBytes << " bytes, " << identity.sha256;
}

class TakeRecoveryTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    fs::path lease = temp / "data" / "Velto Capture" / "capture.lock";
    fs::path audio = temp / "CS 161_2026-12-14_1103.m4a";
    CaptureSession session{.id = Uuid::random(),
                           .academicClassID = Uuid::random(),
                           .destination = {.name = "CS 161", .courseCode = "CS 161"},
                           .startedAt = Instant::now(),
                           .timeZoneIdentifier = "America/Los_Angeles"};

    void journal() { TakeJournal(lease).enter(session, audio); }

    // A way the take's folder is away for a while, and how it comes back.
    struct FolderAway {
        const char* name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    // The folder moved to `away`, and an empty folder in its place (the mount point of a drive
    // that is away).
    static std::vector<FolderAway> folderAway(const fs::path& folder, const fs::path& away) {
        return {
            {"its folder moved away", [=] { fs::rename(folder, away); },
             [=] { fs::rename(away, folder); }},
            {"an empty mount point in its place",
             [=] {
                 fs::rename(folder, away);
                 fs::create_directory(folder);
             },
             [=] {
                 fs::remove(folder);
                 fs::rename(away, folder);
             }},
        };
    }
    // An unfinished take in `folder`, journalled; returns its audio as written.
    std::string journalUnfinishedTakeIn(const fs::path& folder) {
        audio = folder / "CS 161_2026-12-14_1103.m4a";
        fs::create_directories(folder);
        writeUnfinishedTake(audio, 2.5);
        journal();
        return testing::readFile(audio);
    }
};

TEST_F(TakeRecoveryTest, ATakeTornInItsLastFragmentIsCutBackFinalizedAndStaysInTheJournal) {
    writeUnfinishedTake(audio, 4.5);
    // The process ended while it wrote its last fragment: the file stops inside its media data.
    const std::uint64_t whole = lastBox(audio, "moof").offset;
    const Box media = lastBox(audio, "mdat");
    cutTo(audio, media.offset + media.size / 2);
    ASSERT_EQ(wholeLength(audio), whole);
    journal();

    std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(lease);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(fs::file_size(audio), whole) << "the torn fragment is cut off";
    const RecoveredTake& take = takes[0];
    EXPECT_EQ(take.capture.session, session);
    EXPECT_EQ(take.capture.audioURL, audio);
    EXPECT_EQ(take.capture.sizeBytes, whole);
    EXPECT_EQ(take.capture.sha256, Sha256::hexDigest(testing::readFile(audio)));
    EXPECT_TRUE(fs::exists(take.capture.readyURL));
    // The fragments written before the end hold about three of the three and a half seconds.
    EXPECT_GT(take.durationSeconds, 2.4);
    EXPECT_LT(take.durationSeconds, 3.6);
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "removed once the caller filed it";

    // Asked again (the filing failed): the take is read back from its marker as it stands.
    std::vector<RecoveredTake> again = TakeRecovery::recoverInterrupted(lease);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].capture, take.capture);
}

// A take whose completion marker was written but which was not filed yet (its app ended, or its
// drive went away) may change before it is filed: a copy or sync that stopped short, a drive
// pulled mid-write, a longer copy put back, bytes replaced. Playback verifies the size and
// SHA-256, so the take is filed as its file now is: salvaged again like a take cut short (cut
// to its whole fragments, a new marker), never with the marker's old identity.
TEST_F(TakeRecoveryTest, AFinishedTakeWhoseAudioChangedAfterItsMarkerIsRecoveredAsTheFileNowIs) {
    const fs::path full = temp / "full.m4a";
    writeUnfinishedTake(full, 4.5);
    struct Case {
        const char* name;
        std::function<void()> finish;  // the take as its marker was written
        std::function<void()> change;  // what happened to it before it was filed
    };
    const std::vector<Case> cases = {
        {"cut short", [&] { fs::copy_file(full, audio); },
         [&] { cutTo(audio, fs::file_size(audio) / 2); }},
        {"grown",
         [&] {
             fs::copy_file(full, audio);
             cutTo(audio, fs::file_size(audio) / 2);  // finalized as far as it had come
         },
         [&] { fs::copy_file(full, audio, fs::copy_options::overwrite_existing); }},
        {"replaced by other bytes of the same size", [&] { fs::copy_file(full, audio); },
         [&] {
             std::string bytes = testing::readFile(audio);
             const Box media = lastBox(audio, "mdat");
             for (std::uint64_t i = media.offset + media.size / 2; i < media.offset + media.size;
                  ++i)
                 bytes[i] = char(bytes[i] ^ 0x5a);
             testing::writeFile(audio, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.finish();
        TakeRecovery::salvage(audio, session);
        const Identity marked = Identity::ofMarker(audio);
        ASSERT_EQ(marked, Identity::ofFile(audio));
        journal();
        c.change();
        ASSERT_NE(Identity::ofFile(audio), marked);
        // What a take cut short keeps of the file as it is now.
        const std::uint64_t whole = wholeLength(audio);

        std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(lease);
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(fs::file_size(audio), whole);
        EXPECT_EQ(Identity::of(takes[0].capture), Identity::ofFile(audio));
        EXPECT_EQ(Identity::ofMarker(audio), Identity::ofFile(audio)) << "a new marker";
        EXPECT_GT(takes[0].durationSeconds, 0.9);
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "removed once the caller filed it";

        TakeJournal(lease).remove(session.id);
        fs::remove(audio);
        fs::remove(RecordingManifest::markerPath(audio));
    }
}

// A finished take whose changed audio holds nothing whole (a take stopped on request, its plain
// file cut short; a fragmented one cut inside its header, or inside its first fragment as a
// recorder writing long fragments leaves it) is handled as an unusable take cut short is:
// nothing is filed, its file stays as it is, byte for byte, and it leaves the journal.
TEST_F(TakeRecoveryTest, AFinishedTakeWhoseChangedAudioHoldsNothingWholeIsNotFiled) {
    struct Case {
        const char* name;
        std::function<void()> finish;
        std::function<void()> cut;
    };
    const std::vector<Case> cases = {
        {"stopped on request, cut to half",
         [&] {
             testing::writeSineM4a(audio, 3.0);
             RecordingManifest::write(audio);
         },
         [&] { cutTo(audio, fs::file_size(audio) / 2); }},
        {"fragmented, cut inside its header",
         [&] {
             writeUnfinishedTake(audio, 2.5);
             TakeRecovery::salvage(audio, session);
         },
         [&] { cutTo(audio, 40); }},
        {"fragmented, cut inside its first fragment",
         [&] {
             writeUnfinishedTake(audio, 2.5);
             TakeRecovery::salvage(audio, session);
         },
         [&] { cutInsideFirstFragment(audio); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.finish();
        const std::string marker = testing::readFile(RecordingManifest::markerPath(audio));
        journal();
        c.cut();
        const std::string cut = testing::readFile(audio);

        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
        EXPECT_EQ(testing::readFile(audio), cut);
        EXPECT_TRUE(TakeJournal(lease).entries().empty());
        EXPECT_EQ(testing::readFile(RecordingManifest::markerPath(audio)), marker)
            << "not ours to rewrite when nothing of the take is left to announce";

        fs::remove(audio);
        fs::remove(RecordingManifest::markerPath(audio));
    }
}

// A process that ended after writing a fragment's header but before (all of) its media data
// leaves a header that is of no use alone: the take is cut back to the fragment before it.
TEST_F(TakeRecoveryTest, AFragmentHeaderWithoutItsMediaDataIsCutOff) {
    struct Case {
        const char* name;
        bool partOfItsMediaData;
    };
    for (const Case& c : {Case{"the header alone", false}, Case{"part of its media data", true}}) {
        SCOPED_TRACE(c.name);
        writeUnfinishedTake(audio, 3.5);
        const std::uint64_t whole = fs::file_size(audio);
        ASSERT_EQ(wholeLength(audio), whole);
        const Box header = lastBox(audio, "moof");
        const Box media = lastBox(audio, "mdat");
        const std::string bytes = testing::readFile(audio);
        std::string left = bytes.substr(header.offset, header.size);
        if (c.partOfItsMediaData) left += bytes.substr(media.offset, media.size / 2);
        std::ofstream(audio, std::ios::app | std::ios::binary) << left;
        EXPECT_EQ(wholeLength(audio), whole);
        journal();

        std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(lease);
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(fs::file_size(audio), whole);
        EXPECT_EQ(Identity::of(takes[0].capture), Identity::ofFile(audio));

        TakeJournal(lease).remove(session.id);
        fs::remove(audio);
        fs::remove(RecordingManifest::markerPath(audio));
    }
}

// A take is cut only where it provably stops inside its last fragment. One changed bit of a size
// field (a bad sector, a damaged copy), a fragment whose header disagrees with its media data,
// or bytes after the last fragment that begin no fragment, is damage, not a tear: nothing of the
// take is cut, neither the damaged fragment nor the ones after it, and the take is filed whole,
// byte for byte as it is. That holds for an unfinished take and for a finished one damaged after
// its marker was written, for damage in the middle and at the end, and for a take that also
// stops inside its last fragment (whose end cannot be told from the damage).
TEST_F(TakeRecoveryTest, DamageInsideATakeCutsNothingOfIt) {
    writeUnfinishedTake(temp / "pristine.m4a", 6.0);
    const std::string pristine = testing::readFile(temp / "pristine.m4a");
    std::vector<Box> headers;
    std::vector<Box> media;
    for (const Box& box : testing::boxesIn(pristine)) {
        if (box.type == "moof") headers.push_back(box);
        if (box.type == "mdat") media.push_back(box);
    }
    ASSERT_GE(headers.size(), 4u);
    // Where the size of the first sample of a fragment header's run lies (after the run's
    // header, flags, sample count and data offset).
    const auto firstSampleSize = [&](const Box& header) {
        return pristine.find("trun", header.offset) - 4 + 20;
    };
    const auto trackFragment = [&](const Box& header) {
        return pristine.find("traf", header.offset) - 4;
    };
    const auto flip = [](std::uint64_t byte, char bit) {
        return [=](std::string& bytes) { bytes[byte] = char(bytes[byte] ^ bit); };
    };
    struct Case {
        const char* name;
        std::function<void(std::string& bytes)> damage;
        // Where the take stops, inside its last fragment; none for a take that ends whole.
        std::optional<std::uint64_t> stopsAt = std::nullopt;
        // False for a take that stops inside a fragment header: uncut, no demuxer reads it, so
        // it is not filed (and stays as it is).
        bool filedWhole = true;
    };
    const std::vector<Case> cases = {
        {"a middle fragment header's size", flip(headers[1].offset + 3, 0x01)},
        {"a middle media data's size", flip(media[1].offset + 3, 0x01)},
        {"a sample's size in a middle fragment header",
         flip(firstSampleSize(headers[1]) + 3, 0x01)},
        {"the last media data's size", flip(media.back().offset + 3, 0x01)},
        {"the last fragment header's size", flip(headers.back().offset + 3, 0x01)},
        {"the last fragment header's size, said to reach past the end",
         flip(headers.back().offset + 2, 0x20)},
        {"a sample's size in the last fragment header, said to reach past the end",
         flip(firstSampleSize(headers.back()) + 2, 0x10)},
        {"bytes after the last fragment that begin none",
         [&](std::string& bytes) { bytes += pristine.substr(media.back().offset + 200, 600); }},
        {"a few bytes after the last fragment that begin none",
         [&](std::string& bytes) { bytes += pristine.substr(media.back().offset + 200, 5); }},
        {"a middle fragment header's size, the take torn", flip(headers[1].offset + 3, 0x01),
         media.back().offset + 100},
        {"the size of a part of the fragment header the take stops inside",
         flip(trackFragment(headers.back()) + 2, 0x01), headers.back().offset + 100, false},
    };
    for (const Case& c : cases) {
        for (const bool finished : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (finished ? ", finished" : ", unfinished"));
            std::string bytes = pristine;
            if (c.stopsAt) bytes.resize(*c.stopsAt);
            testing::writeFile(audio, bytes);
            if (finished) TakeRecovery::salvage(audio, session);
            c.damage(bytes);
            testing::writeFile(audio, bytes);
            journal();

            const std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(lease);
            EXPECT_EQ(testing::readFile(audio), bytes) << "nothing cut";
            if (c.filedWhole) {
                ASSERT_EQ(takes.size(), 1u) << "filed whole";
                EXPECT_EQ(Identity::of(takes[0].capture), Identity::ofFile(audio));
                EXPECT_EQ(Identity::ofMarker(audio), Identity::ofFile(audio));
            } else {
                EXPECT_TRUE(takes.empty());
            }

            TakeJournal(lease).remove(session.id);
            fs::remove(audio);
            fs::remove(RecordingManifest::markerPath(audio));
        }
    }
}

// The file a salvage judges is the file it cuts and marks. Whatever happens to the take at any
// step of its salvage (another file of the same size put in its place by a rename, or written
// over it in place; bytes a sync client appends, leaving it torn or making it whole; its marker
// rewritten), nothing is cut of what is then at the path, a take moved aside is not cut after it
// left, no marker announces what was not judged, and nothing is handed over: the take waits,
// and the next pass files what is there then, as judged then.
TEST_F(TakeRecoveryTest, ATakeChangedAtAnyStepOfItsSalvageIsNeitherCutNorFiledAsItWas) {
    using Step = TakeRecovery::SalvageStep;
    const std::vector<Step> everyStep = {Step::opened, Step::measured, Step::judged, Step::cut,
                                         Step::marked};
    writeUnfinishedTake(temp / "pristine.m4a", 4.5);
    const std::string pristine = testing::readFile(temp / "pristine.m4a");
    const Box lastMedia = testing::boxesIn(pristine).back();
    ASSERT_EQ(lastMedia.type, "mdat");
    // Another take, whose fragments lie elsewhere: what is put in the take's place is its start.
    writeUnfinishedTake(temp / "other.m4a", 8.0, 1000);
    const std::string other = testing::readFile(temp / "other.m4a");
    const fs::path aside = temp / "aside.m4a";
    const auto sameSizeOther = [&] { return other.substr(0, fs::file_size(audio)); };
    const auto append = [&](const std::string& bytes) {
        std::ofstream(audio, std::ios::app | std::ios::binary) << bytes;
    };
    struct Change {
        const char* name;
        std::function<void()> make;
        std::vector<Step> steps;
    };
    const std::vector<Change> changes = {
        {"replaced by a rename, the take moved aside",
         [&] {
             const std::string replacement = sameSizeOther();
             fs::rename(audio, aside);
             testing::writeFile(audio, replacement);
         },
         everyStep},
        {"replaced by a rename over it",
         [&] {
             testing::writeFile(temp / "new.m4a", sameSizeOther());
             fs::rename(temp / "new.m4a", audio);
         },
         everyStep},
        {"rewritten in place",
         [&] {
             const std::string replacement = sameSizeOther();
             int fd = ::open(audio.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(::pwrite(fd, replacement.data(), replacement.size(), 0),
                       ssize_t(replacement.size()));
             ::close(fd);
         },
         everyStep},
        {"grown, still torn", [&] { append(pristine.substr(fs::file_size(audio), 100)); },
         everyStep},
        {"grown by the rest of its torn fragment",
         [&] {
             const std::uint64_t size = fs::file_size(audio);
             append(pristine.substr(size, lastMedia.end() - size));
         },
         everyStep},
        {"its marker rewritten",
         [&] {
             RecordingManifest marker =
                 RecordingManifest::read(RecordingManifest::markerPath(audio));
             marker.sha256 = std::string(64, '0');
             testing::writeFile(RecordingManifest::markerPath(audio), encodeJson(marker));
         },
         {Step::marked}},
    };
    for (const Change& change : changes) {
        for (const Step step : change.steps) {
            SCOPED_TRACE(std::string(change.name) + " at step " + std::to_string(int(step)));
            testing::writeFile(audio, pristine.substr(0, lastMedia.offset + lastMedia.size / 2));
            journal();
            std::string before;
            std::string changed;
            const TakeRecovery::StepHook changeAtStep = [&](Step reached) {
                if (reached != step || !before.empty()) return;
                before = testing::readFile(audio);
                change.make();
                changed = testing::readFile(audio);
            };

            EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease, TakeRecovery::checkStoppedTake,
                                                         lookAtFolder, TakeRecovery::everyTake,
                                                         changeAtStep)
                            .empty());
            ASSERT_FALSE(before.empty()) << "changed";
            EXPECT_EQ(testing::readFile(audio), changed) << "nothing cut of what is there";
            if (fs::exists(aside)) {
                EXPECT_EQ(testing::readFile(aside), before) << "not cut after it left";
            }
            if (step != Step::marked) {
                EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
            }
            EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits";

            const std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(lease);
            ASSERT_EQ(takes.size(), 1u);
            const std::string filed = testing::readFile(audio);
            EXPECT_EQ(Identity::of(takes[0].capture), Identity::ofFile(audio));
            EXPECT_EQ(Identity::ofMarker(audio), Identity::ofFile(audio));
            EXPECT_EQ(changed.substr(0, filed.size()), filed) << "only a torn end is cut";
            EXPECT_GE(filed.size(), testing::endOfWholeFragments(changed));

            TakeJournal(lease).remove(session.id);
            fs::remove(audio);
            fs::remove(aside);
            fs::remove(RecordingManifest::markerPath(audio));
        }
    }
}

// Where a file system's times count whole seconds, a take rewritten in place within one second
// keeps its device, inode, size and times: only its bytes tell the rewrite apart. Rewritten
// while it was judged (the check failing on the half-written copy), after it was judged (with
// fragments elsewhere, or with the same fragments and other audio), after it was cut or after
// its marker was written, it is cut at most where the bytes then there are torn, no marker
// announces bytes that were not judged (one written before the rewrite is not handed over),
// and nothing is filed or given up: the take waits for a pass that judges what is there.
TEST_F(TakeRecoveryTest, ATakeRewrittenInPlaceWithinOneSecondIsNotFiledAsItWas) {
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
    using Step = TakeRecovery::SalvageStep;
    testing::WholeSecondTimesDrive disk(temp / "Disk", 16);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    audio = temp / "Disk" / "CS 161_2026-12-14_1103.m4a";
    writeUnfinishedTake(temp / "pristine.m4a", 4.5);
    const std::string pristine = testing::readFile(temp / "pristine.m4a");
    const Box lastMedia = testing::boxesIn(pristine).back();
    const std::uint64_t tornAt = lastMedia.offset + lastMedia.size / 2;
    writeUnfinishedTake(temp / "other.m4a", 8.0, 1000);
    const std::string other = testing::readFile(temp / "other.m4a");
    ASSERT_NE(testing::tornFragmentStart(other, tornAt),
              testing::tornFragmentStart(pristine, tornAt));
    // The same fragments with other audio: a byte of the first media data changed.
    std::string otherAudio = pristine;
    const std::uint64_t changedByte = testing::boxesIn(pristine)[3].offset + 100;
    otherAudio[changedByte] = char(otherAudio[changedByte] ^ 0x5a);
    struct Case {
        const char* name;
        std::optional<Step> step;   // none: while it is judged
        const std::string& source;  // the replacement is its start, as long as the take is then
    };
    const Case cases[] = {
        {"with fragments elsewhere, while it was judged", std::nullopt, other},
        {"with fragments elsewhere, after it was judged", Step::judged, other},
        {"with other audio, after it was judged", Step::judged, otherAudio},
        {"with fragments elsewhere, after it was cut", Step::cut, other},
        {"with other audio, after it was cut", Step::cut, otherAudio},
        {"with other audio, after its marker was written", Step::marked, otherAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second that ticks between the take's opening and its rewrite moves its times; the
        // case is then tried again.
        bool withinOneSecond = false;
        for (int attempt = 0; attempt < 5 && !withinOneSecond; ++attempt) {
            TakeJournal(lease).remove(session.id);
            fs::remove(RecordingManifest::markerPath(audio));
            testing::writeFile(audio, pristine.substr(0, tornAt));
            journal();
            std::string changed;
            const auto rewriteWith = [&](const std::string& bytes) {
                int fd = ::open(audio.c_str(), O_WRONLY | O_CLOEXEC);
                ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
                ::close(fd);
            };
            // Rewrites the take with the start of the case's source, after `meanwhile`.
            const auto rewrite = [&](const std::function<void()>& meanwhile) {
                struct stat before {};
                ::stat(audio.c_str(), &before);
                changed = c.source.substr(0, std::size_t(before.st_size));
                meanwhile();
                rewriteWith(changed);
                struct stat after {};
                ::stat(audio.c_str(), &after);
                withinOneSecond = FileIdentity::of(before) == FileIdentity::of(after);
            };
            const TakeRecovery::StepHook rewriteAtStep = [&](Step reached) {
                if (reached == c.step) rewrite([] {});
            };
            const TakeRecovery::AudioCheck judgedHalfRewritten = [&](int fd, std::uint64_t length) {
                if (c.step) return TakeRecovery::checkStoppedTake(fd, length);
                std::optional<std::string> problem;
                rewrite([&] {
                    rewriteWith(std::string(changed.size(), 'x'));
                    problem = TakeRecovery::checkStoppedTake(fd, length);
                });
                return problem;
            };
            const std::vector<RecoveredTake> takes = TakeRecovery::recoverInterrupted(
                lease, judgedHalfRewritten, lookAtFolder, TakeRecovery::everyTake, rewriteAtStep);
            if (!withinOneSecond) continue;

            EXPECT_TRUE(takes.empty());
            if (c.step != Step::marked) {
                EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
            }
            EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits";
            const std::string left = testing::readFile(audio);
            const std::optional<std::uint64_t> torn =
                testing::tornFragmentStart(c.source, changed.size());
            EXPECT_TRUE(left == changed || (torn && left == changed.substr(0, *torn)))
                << "cut at " << left.size() << " of " << changed.size();

            const std::vector<RecoveredTake> again = TakeRecovery::recoverInterrupted(lease);
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(Identity::of(again[0].capture), Identity::ofFile(audio));
            EXPECT_EQ(Identity::ofMarker(audio), Identity::ofFile(audio));
        }
        EXPECT_TRUE(withinOneSecond);
    }
}

// A take whose check fails while the file is being rewritten in place (a copy written over it,
// half done while it is judged) was not judged on what it holds: it waits, and the next pass
// files it, rather than dropping it from the journal as holding no usable audio.
TEST_F(TakeRecoveryTest, ATakeRewrittenWhileItIsJudgedWaitsRatherThanBeingGivenUp) {
    writeUnfinishedTake(audio, 2.5);
    const std::string take = testing::readFile(audio);
    journal();
    const TakeRecovery::AudioCheck judgedHalfRewritten = [&](int fd, std::uint64_t length) {
        testing::writeFile(audio, std::string(take.size(), 'x'));
        std::optional<std::string> problem = TakeRecovery::checkStoppedTake(fd, length);
        testing::writeFile(audio, take);
        return problem;
    };

    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease, judgedHalfRewritten).empty());
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits";
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));

    ASSERT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
    EXPECT_EQ(testing::readFile(audio), take);
    EXPECT_EQ(Identity::ofMarker(audio), Identity::ofFile(audio));
}

TEST_F(TakeRecoveryTest, WhatIsNotAWholeTakeIsLeftAsItIsAndLeavesTheJournal) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"ended before its first fragment",
         [](const fs::path& path) { writeUnfinishedTake(path, 0.3); }},
        {"not an MP4 file",
         [](const fs::path& path) { testing::writeFile(path, "not audio at all"); }},
        {"its header torn",
         [](const fs::path& path) {
             writeUnfinishedTake(path, 2.5);
             cutTo(path, 40);
         }},
        {"ended inside its first fragment",
         [](const fs::path& path) {
             writeUnfinishedTake(path, 2.5);
             cutInsideFirstFragment(path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(audio);
        c.make(audio);
        const std::string before = testing::readFile(audio);
        journal();
        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
        EXPECT_EQ(testing::readFile(audio), before);
        EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
        EXPECT_TRUE(TakeJournal(lease).entries().empty());
    }
}

// A process killed while Stop rewrote its take leaves the take (the fragmented file, or the
// plain one once renamed) and the hidden file the rewrite wrote into. Recovery removes that
// file, whether the rewrite had only begun or written it whole, and finalizes the take; what
// merely shares the name but is not a regular file is not ours and stays.
TEST_F(TakeRecoveryTest, WhatAnInterruptedRewriteLeftBesideATakeIsRemoved) {
    const fs::path plain = temp / AacFileWriter::plainRewriteName(audio.filename().string());
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"begun", [&] { testing::writeFile(plain, ""); }, true},
        {"written whole", [&] { fs::copy_file(audio, plain); }, true},
        {"a link of that name", [&] { fs::create_symlink(audio, plain); }, false},
        {"a folder of that name", [&] { fs::create_directory(plain); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plain);
        fs::remove(audio);
        fs::remove(RecordingManifest::markerPath(audio));
        writeUnfinishedTake(audio, 2.5);
        c.leave();
        journal();
        ASSERT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        EXPECT_EQ(fs::exists(fs::symlink_status(plain)), !c.removed);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio))) << "the take is finalized";
        TakeJournal(lease).remove(session.id);
    }
    EXPECT_TRUE(fs::is_regular_file(audio));
}

TEST_F(TakeRecoveryTest, AnEntryWhoseAudioIsGoneIsDropped) {
    journal();
    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
    EXPECT_TRUE(TakeJournal(lease).entries().empty());
}

// Only the take's own folder there without the file means the audio is gone. A folder that
// cannot be reached (a synced folder its client has not mounted yet, a drive unplugged for a
// moment), or another folder at its path (the empty mount point of a drive that is away),
// keeps its take in the journal, untouched, until it is back.
TEST_F(TakeRecoveryTest, AnEntryWhoseFolderCannotBeReachedWaitsForIt) {
    const fs::path synced = temp / "Lectures";
    const fs::path folder = synced / "CS 161";
    const fs::path away = temp / "away";
    std::vector<FolderAway> cases = folderAway(folder, away);
    cases.push_back({"the synced folder above it away", [&] { fs::rename(synced, away); },
                     [&] { fs::rename(away, synced); }});
    cases.push_back({"a file where its folder was",
                     [&] {
                         fs::rename(folder, away);
                         testing::writeFile(folder, "not a folder");
                     },
                     [&] {
                         fs::remove(folder);
                         fs::rename(away, folder);
                     }});
    for (const FolderAway& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = journalUnfinishedTakeIn(folder);

        c.leave();
        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);
        EXPECT_FALSE(TakeRecovery::hasTakesToRecover(lease, {}));
        c.comeBack();
        EXPECT_EQ(testing::readFile(audio), before);

        EXPECT_TRUE(TakeRecovery::hasTakesToRecover(lease, {}));
        EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
        TakeJournal(lease).remove(session.id);
        fs::remove_all(synced);
    }
}

// An entry written before the journal recorded the take's folder is read as it was written;
// without its folder it cannot tell that folder from the empty mount point of a drive that is
// away, so its missing audio is never taken for gone: the entry waits.
TEST_F(TakeRecoveryTest, AnEntryThatNamesNoFolderIsRecoveredButNeverTakenForGone) {
    const JournalledTake written{.session = session, .audioURL = audio};
    const std::string entry = encodeJson(written);
    ASSERT_EQ(entry.find("folder"), std::string::npos);
    createDirectories(TakeJournal(lease).folder());
    testing::writeFile(TakeJournal(lease).folder() / (session.id.string() + ".json"), entry);

    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
    EXPECT_EQ(TakeJournal(lease).entries(), std::vector{written});

    writeUnfinishedTake(audio, 2.5);
    ASSERT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
    EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
}

// A folder that goes away while its take is judged (after the recovery found the take there)
// fails the reading, not the audio: the reads of a drive pulled out fail even through the
// descriptor the take was opened with. Before the take is dropped as unusable its folder is
// looked at again: one that is gone, or is no longer as it was, keeps the take waiting for a
// later pass, which finalizes it.
TEST_F(TakeRecoveryTest, ATakeWhoseFolderGoesAwayWhileItIsJudgedWaits) {
    using namespace std::chrono_literals;
    const fs::path folder = temp / "Drive";
    const fs::path away = temp / "away";
    struct Case {
        const char* name;
        std::function<void()> whileJudged;
        std::function<void()> afterwards;
        std::function<void()> comeBack;
    };
    const std::vector<Case> cases = {
        {"its folder away", [&] { fs::rename(folder, away); }, [] {},
         [&] { fs::rename(away, folder); }},
        {"an empty folder in its place",
         [&] {
             fs::rename(folder, away);
             fs::create_directory(folder);
         },
         [] {},
         [&] {
             fs::remove(folder);
             fs::rename(away, folder);
         }},
        {"its folder away and back",
         [&] {
             // As for any take a recovery meets, the folder last changed a clock tick ago.
             std::this_thread::sleep_for(30ms);
             fs::rename(folder, away);
         },
         [&] { fs::rename(away, folder); }, [] {}},
    };
    audio = folder / "CS 161_2026-12-14_1103.m4a";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        writeUnfinishedTake(audio, 2.5);
        const std::string before = testing::readFile(audio);
        journal();
        const TakeRecovery::AudioCheck judgedWhileAway = [&](int, std::uint64_t) {
            c.whileJudged();
            c.afterwards();
            return std::optional<std::string>(kUnreadable);
        };

        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease, judgedWhileAway).empty());
        c.comeBack();
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits";
        EXPECT_EQ(testing::readFile(audio), before);
        EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));

        EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        EXPECT_TRUE(fs::exists(RecordingManifest::markerPath(audio)));
        TakeJournal(lease).remove(session.id);
        fs::remove_all(folder);
    }
}

// The take's folder is looked at before and after its file: a drive unmounted (leaving its empty
// mount point) or a folder moved away between the two looks makes the missing file say nothing
// about the take, which waits rather than being dropped as gone. The folder changes right after
// the first look, through the recovery's own way of looking, so nothing depends on timing.
TEST_F(TakeRecoveryTest, AFolderThatChangesBetweenItsTwoLooksKeepsTheTakeWaiting) {
    const fs::path folder = temp / "Drive";
    const fs::path away = temp / "away";
    for (const FolderAway& c : folderAway(folder, away)) {
        SCOPED_TRACE(c.name);
        const std::string before = journalUnfinishedTakeIn(folder);
        int looks = 0;
        const TakeRecovery::FolderLook changedAfterFirstLook = [&](const fs::path& path) {
            std::optional<FileIdentity> seen = lookAtFolder(path);
            if (path == folder && looks++ == 0) c.leave();
            return seen;
        };

        EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease, TakeRecovery::checkStoppedTake,
                                                     changedAfterFirstLook)
                        .empty());
        EXPECT_EQ(looks, 2) << "looked at before and after its file";
        c.comeBack();
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u) << "the take waits";
        EXPECT_EQ(testing::readFile(audio), before);

        EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
        TakeJournal(lease).remove(session.id);
        fs::remove_all(folder);
    }
}

// A take the caller does not take over (another library's, one handed over already) is left as
// it is: its folder is not looked at, its audio neither judged nor hashed, its entry kept.
TEST_F(TakeRecoveryTest, ATakeTheCallerDoesNotTakeOverIsNeitherLookedAtNorRead) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"unfinished", [&] { writeUnfinishedTake(audio, 2.5); }},
        {"finished, its audio grown since",
         [&] {
             writeUnfinishedTake(audio, 2.5);
             RecordingManifest::write(audio);
             std::ofstream(audio, std::ios::app | std::ios::binary) << "more";
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        item.leave();
        journal();
        const std::string before = testing::readFile(audio);
        const bool hadMarker = fs::exists(RecordingManifest::markerPath(audio));
        int looks = 0;
        int checks = 0;
        const TakeRecovery::FolderLook countedLook = [&](const fs::path& path) {
            ++looks;
            return lookAtFolder(path);
        };
        const TakeRecovery::AudioCheck countedCheck = [&](int fd, std::uint64_t length) {
            ++checks;
            return TakeRecovery::checkStoppedTake(fd, length);
        };
        const TakeRecovery::TakeFilter notOurs = [&](const CaptureSession& journalled) {
            return journalled.id != session.id;
        };

        EXPECT_TRUE(
            TakeRecovery::recoverInterrupted(lease, countedCheck, countedLook, notOurs).empty());
        EXPECT_EQ(looks, 0);
        EXPECT_EQ(checks, 0);
        EXPECT_EQ(testing::readFile(audio), before);
        EXPECT_EQ(fs::exists(RecordingManifest::markerPath(audio)), hadMarker);
        EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);

        EXPECT_EQ(TakeRecovery::recoverInterrupted(lease, countedCheck, countedLook).size(), 1u)
            << "taken over, it is recovered";
        EXPECT_EQ(checks, 1);
        TakeJournal(lease).remove(session.id);
        fs::remove(audio);
        fs::remove(RecordingManifest::markerPath(audio));
    }
}

TEST_F(TakeRecoveryTest, NothingIsTouchedWhileAnotherProcessHoldsTheLease) {
    writeUnfinishedTake(audio, 2.5);
    const std::string before = testing::readFile(audio);
    journal();
    testing::ChildProcess holder =
        testing::ChildProcess::start(kChild, {"hold", lease.string(), Uuid::random().string()});
    ASSERT_EQ(holder.readLine(), "held");

    EXPECT_TRUE(TakeRecovery::recoverInterrupted(lease).empty());
    EXPECT_EQ(testing::readFile(audio), before);
    EXPECT_FALSE(fs::exists(RecordingManifest::markerPath(audio)));
    EXPECT_EQ(TakeJournal(lease).entries().size(), 1u);

    holder.writeLine("");
    EXPECT_EQ(holder.readLine(), "released");
    EXPECT_EQ(TakeRecovery::recoverInterrupted(lease).size(), 1u);
}

}  // namespace take_recovery_test
}  // namespace velto
