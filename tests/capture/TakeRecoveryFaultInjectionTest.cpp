// Take recovery against faults injected at random: a take cut at any byte, a bit flipped
// anywhere (headers, size fields, sample data), bytes appended, or another file of the same
// size put in its place, at a random step of its salvage. After each round (and again after a
// second pass with nothing injected), the file holds everything it held, bar at most the
// fragment it was torn inside: every audio frame the demuxer reads from it as the round left it
// is still in it; what is filed is what the file holds (its size and digest, in the take handed
// over and in its marker) and decodes as a take; and no take waits for ever. Half the rounds
// run on a disk whose times count whole seconds, where only bytes tell a rewrite apart.
//
// Seeded: the seed is printed, VELTO_FAULT_SEED repeats a run and VELTO_FAULT_ROUNDS sets its
// length (a failing round names the seed that repeats it alone, with VELTO_FAULT_ROUNDS=1).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "platform/Sha256.h"
#include "platform/audio/AudioFileProbe.h"
#include "platform/audio/FFmpegSupport.h"
#include "tests/support/FileTesting.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/TakeTesting.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WholeSecondTimesDrive.h"

namespace velto {
namespace take_recovery_fault_injection_test {

namespace fs = std::filesystem;
using Step = TakeRecovery::SalvageStep;

// What two cores run in a few seconds.
constexpr int kDefaultRounds = 240;

int roundsToRun() {
    const char* rounds = std::getenv("VELTO_FAULT_ROUNDS");
    return rounds ? std::stoi(rounds) : kDefaultRounds;
}

std::uint64_t seedToRun() {
    const char* seed = std::getenv("VELTO_FAULT_SEED");
    return seed ? std::stoull(seed) : std::random_device{}();
}

// An audio frame as the demuxer reads it: when it plays, its bytes, and where they lie.
struct Frame {
    std::int64_t pts = 0;
    std::string bytes;
    std::int64_t position = -1;
};

// The frames FFmpeg's MPEG-4 demuxer reads from the file; none when it cannot open it.
std::vector<Frame> framesOf(const fs::path& file) {
    silenceFFmpegLog();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), av_find_input_format("mov"), nullptr) < 0)
        return {};
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        raw, [](AVFormatContext* context) { avformat_close_input(&context); });
    std::vector<Frame> frames;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(input.get(), packet) >= 0) {
        frames.push_back({.pts = packet->pts,
                          .bytes = std::string(reinterpret_cast<const char*>(packet->data),
                                               std::size_t(packet->size)),
                          .position = packet->pos});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return frames;
}

// The takes every round starts from, made once: the take, and another one whose fragments lie
// elsewhere (what is put in the take's place).
struct Takes {
    std::string take;
    std::string other;
};

const Takes& takes() {
    static const Takes made = [] {
        testing::TempDirectory folder("velto-takes");
        testing::writeUnfinishedTake(folder / "take.m4a", 4.5);
        testing::writeUnfinishedTake(folder / "other.m4a", 6.5, 1000);
        return Takes{testing::readFile(folder / "take.m4a"),
                     testing::readFile(folder / "other.m4a")};
    }();
    return made;
}

enum class Fault { cut, flip, cutAndFlip, growth, replacement };
constexpr std::array kFaults = {Fault::cut, Fault::flip, Fault::cutAndFlip, Fault::growth,
                                Fault::replacement};

const char* nameOf(Fault fault) {
    switch (fault) {
        case Fault::cut:
            return "cut";
        case Fault::flip:
            return "flipped bit";
        case Fault::cutAndFlip:
            return "cut and flipped bit";
        case Fault::growth:
            return "growth";
        case Fault::replacement:
            return "replacement";
    }
    return "";
}

// A take as a round left it: its bytes, and the part of them a recovery must keep (all of them
// but the fragment of the whole take they were torn inside, if any).
struct Expected {
    std::string bytes;
    std::uint64_t kept = 0;

    // `bytes`, the start of `whole` (as long as `bytes`, or shorter by a flipped bit's round).
    static Expected of(std::string bytes, std::string_view whole) {
        const std::optional<std::uint64_t> torn = testing::tornFragmentStart(whole, bytes.size());
        const std::uint64_t kept = torn.value_or(bytes.size());
        return {std::move(bytes), kept};
    }
    // True when `file` is what may be left of the take: all of it, or it cut where it is torn.
    bool allows(const std::string& file) const {
        return file == bytes || (kept < bytes.size() && file == bytes.substr(0, kept));
    }
};

// What became of the rounds of one kind of fault.
struct Tally {
    int rounds = 0;
    int cut = 0;          // its torn fragment cut off
    int filedAtOnce = 0;  // handed over by the pass the fault met
    int filedLater = 0;   // waited, and handed over by the next pass
    int notFiled = 0;     // no usable audio: left as it is
    int failed = 0;
};

class TakeRecoveryFaultInjectionTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    fs::path lease = temp / "data" / "Velto Capture" / "capture.lock";
    CaptureSession session{.id = Uuid::random(),
                           .academicClassID = Uuid::random(),
                           .destination = {.name = "CS 161", .courseCode = "CS 161"},
                           .startedAt = Instant::now(),
                           .timeZoneIdentifier = "America/Los_Angeles"};

    // One round in `folder`; the sentences of what went wrong, none when nothing did.
    std::vector<std::string> runRound(std::mt19937_64& random, const fs::path& folder, Fault fault,
                                      bool timesTellRewrites, Tally& tally);
};

std::uint64_t uniform(std::mt19937_64& random, std::uint64_t from, std::uint64_t to) {
    return std::uniform_int_distribution<std::uint64_t>(from, to)(random);
}

// A byte of the take's first `length` bytes for a flipped bit: anywhere (mostly sample data),
// in a box's size or type, or in a fragment header, a third of the time each.
std::uint64_t byteToFlip(std::mt19937_64& random, std::string_view whole, std::uint64_t length) {
    std::vector<testing::Box> boxes;
    for (const testing::Box& box : testing::boxesIn(whole))
        if (box.offset < length) boxes.push_back(box);
    const testing::Box& box = boxes[uniform(random, 0, boxes.size() - 1)];
    switch (uniform(random, 0, 2)) {
        case 0:
            return uniform(random, 0, length - 1);
        case 1:
            return std::min(box.offset + uniform(random, 0, 7), length - 1);
        default:
            if (box.type != "moof") return uniform(random, 0, length - 1);
            return std::min(box.offset + uniform(random, 0, box.size - 1), length - 1);
    }
}

std::string describe(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, " + Sha256::hexDigest(bytes).substr(0, 12);
}

std::vector<std::string> TakeRecoveryFaultInjectionTest::runRound(std::mt19937_64& random,
                                                                  const fs::path& folder,
                                                                  Fault fault,
                                                                  bool timesTellRewrites,
                                                                  Tally& tally) {
    const std::string& whole = takes().take;
    const fs::path audio = folder / "CS 161_2026-12-14_1103.m4a";
    const fs::path aside = folder / "aside.m4a";
    std::vector<std::string> problems;
    const auto require = [&](bool holds, const std::string& what) {
        if (!holds) problems.push_back(what);
    };

    // The take as the fault leaves it, before its recovery.
    std::string bytes = whole;
    if (fault != Fault::flip) bytes.resize(uniform(random, 0, whole.size()));
    Expected expected = Expected::of(bytes, whole);
    if ((fault == Fault::flip || fault == Fault::cutAndFlip) && !bytes.empty()) {
        const std::uint64_t byte = byteToFlip(random, whole, bytes.size());
        bytes[byte] = char(bytes[byte] ^ (1 << uniform(random, 0, 7)));
        expected.bytes = bytes;
    }
    // Half the takes were finished (their marker written) before the fault met them.
    if (uniform(random, 0, 1) == 1) {
        testing::writeFile(audio, whole);
        TakeRecovery::salvage(audio, session);
    }
    testing::writeFile(audio, bytes);
    TakeJournal(lease).enter(session, audio);

    // Growth and replacement meet the take at a random step of its salvage.
    const Step step = Step(uniform(random, 0, 4));
    const int how = int(uniform(random, 0, 2));
    const std::uint64_t appended = uniform(random, 1, 6000);
    std::optional<std::string> seenBeforeChange;
    const TakeRecovery::StepHook changeAtStep = [&](Step reached) {
        if (fault != Fault::growth && fault != Fault::replacement) return;
        if (reached != step || seenBeforeChange) return;
        seenBeforeChange = testing::readFile(audio);
        const std::string& seen = *seenBeforeChange;
        if (fault == Fault::growth) {
            // The rest of the take as a sync client brings it, or bytes that begin no fragment
            // (a fragment header's size begins with a zero byte).
            std::string more = whole.size() > seen.size() && how != 0
                                   ? whole.substr(seen.size(), appended)
                                   : std::string(appended, char(1 + uniform(random, 0, 254)));
            std::ofstream(audio, std::ios::app | std::ios::binary) << more;
            const std::string grown = seen + more;
            expected = grown.starts_with(seen) && whole.starts_with(grown)
                           ? Expected::of(grown, whole)
                           : Expected{grown, Expected::of(seen, whole).kept};
        } else {
            const std::string replacement = takes().other.substr(0, seen.size());
            if (how == 0) {
                fs::rename(audio, aside);
                testing::writeFile(audio, replacement);
            } else if (how == 1) {
                testing::writeFile(folder / "new.m4a", replacement);
                fs::rename(folder / "new.m4a", audio);
            } else {
                int fd = ::open(audio.c_str(), O_WRONLY | O_CLOEXEC);
                (void)!::pwrite(fd, replacement.data(), replacement.size(), 0);
                ::close(fd);
            }
            expected = Expected::of(replacement, takes().other);
        }
    };
    // Every frame the demuxer reads from the take's kept part must still be read from the file.
    const auto framesKept = [&](const std::string& file, const char* pass) {
        testing::writeFile(temp / "expected.m4a", expected.bytes);
        testing::writeFile(temp / "left.m4a", file);
        std::set<std::pair<std::int64_t, std::string>> left;
        for (const Frame& frame : framesOf(temp / "left.m4a"))
            left.insert({frame.pts, frame.bytes});
        for (const Frame& frame : framesOf(temp / "expected.m4a")) {
            if (frame.position < 0 ||
                std::uint64_t(frame.position) + frame.bytes.size() > expected.kept)
                continue;
            if (!left.contains({frame.pts, frame.bytes})) {
                problems.push_back(std::string(pass) + ": the frame at " +
                                   std::to_string(frame.pts) + " (byte " +
                                   std::to_string(frame.position) + ") is lost");
                return;
            }
        }
    };
    // What is handed over is what the file holds, its marker says so, and it decodes as a take.
    const auto handedOver = [&](const std::vector<RecoveredTake>& recovered, const char* pass) {
        require(recovered.size() <= 1, std::string(pass) + ": more than one take");
        if (recovered.empty()) return;
        const std::string file = testing::readFile(audio);
        const FinalizedCapture& capture = recovered[0].capture;
        require(capture.sizeBytes == file.size() && capture.sha256 == Sha256::hexDigest(file),
                std::string(pass) + ": handed over " + std::to_string(capture.sizeBytes) +
                    " bytes, the file holds " + describe(file));
        const RecordingManifest marker =
            RecordingManifest::read(RecordingManifest::markerPath(audio));
        require(marker.sizeBytes == file.size() && marker.sha256 == Sha256::hexDigest(file),
                std::string(pass) + ": its marker names other bytes");
        const std::optional<AudioFileFormat> format = probeAudioFile(audio);
        require(format && format->frameCount > 0, std::string(pass) + ": filed no audio");
        TakeJournal(lease).remove(session.id);
    };

    // The pass the fault meets.
    const std::vector<RecoveredTake> first = TakeRecovery::recoverInterrupted(
        lease, TakeRecovery::checkStoppedTake, lookAtFolder, TakeRecovery::everyTake, changeAtStep);
    const std::string afterFirst = testing::readFile(audio);
    require(expected.allows(afterFirst), "first pass: left " + describe(afterFirst) + " of " +
                                             describe(expected.bytes) + ", torn at " +
                                             std::to_string(expected.kept));
    if (seenBeforeChange) {
        // Changed while it was salvaged: nothing more is cut, and nothing is handed over. Bar
        // where only its bytes tell the change apart (rewritten in place on a disk whose times
        // count whole seconds): there a fragment torn in the new bytes as in the old may be cut,
        // and bytes that did not change may be handed over.
        const bool inPlace = fault == Fault::replacement && how == 2;
        if (timesTellRewrites || !inPlace) {
            require(afterFirst == expected.bytes, "first pass: cut after it changed");
            require(first.empty(), "first pass: handed over while it changed");
        }
        if (fs::exists(aside))
            require(testing::readFile(aside) == *seenBeforeChange, "the take moved aside was cut");
    }
    framesKept(afterFirst, "first pass");
    handedOver(first, "first pass");

    // A pass with nothing injected: the take waits no longer.
    const std::vector<RecoveredTake> second = TakeRecovery::recoverInterrupted(lease);
    const std::string afterSecond = testing::readFile(audio);
    require(expected.allows(afterSecond), "second pass: left " + describe(afterSecond) + " of " +
                                              describe(expected.bytes) + ", torn at " +
                                              std::to_string(expected.kept));
    framesKept(afterSecond, "second pass");
    handedOver(second, "second pass");
    require(TakeJournal(lease).entries().empty(), "the take still waits");

    ++tally.rounds;
    tally.cut += afterSecond.size() < expected.bytes.size();
    tally.filedAtOnce += !first.empty();
    tally.filedLater += first.empty() && !second.empty();
    tally.notFiled += first.empty() && second.empty();
    tally.failed += !problems.empty();

    TakeJournal(lease).remove(session.id);
    fs::remove(audio);
    fs::remove(aside);
    fs::remove(RecordingManifest::markerPath(audio));
    return problems;
}

TEST_F(TakeRecoveryFaultInjectionTest,
       RecoveryKeepsEveryWholeFragmentAndFilesOnlyWhatTheFileHolds) {
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
    const std::uint64_t seed = seedToRun();
    const int rounds = roundsToRun();
    std::cout << "seed " << seed << ", " << rounds << " rounds" << std::endl;
    takes();
    const fs::path ordinary = temp / "Lectures";
    fs::create_directories(ordinary);
    // Half the rounds on a disk whose times count whole seconds, where one can be mounted.
    testing::WholeSecondTimesDrive disk(temp / "Disk", 16);
    if (!disk.mounted()) std::cout << "all rounds on this disk: " << disk.whyNot() << std::endl;

    std::map<Fault, Tally> tallies;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round draws from a seed of its own, so that one round can be run again alone.
        const std::uint64_t roundSeed = seed + std::uint64_t(round);
        std::mt19937_64 random(roundSeed);
        const Fault fault = kFaults[uniform(random, 0, kFaults.size() - 1)];
        const bool onWholeSeconds = uniform(random, 0, 1) == 1 && disk.mounted();
        const std::vector<std::string> problems =
            runRound(random, onWholeSeconds ? temp / "Disk" : ordinary, fault, !onWholeSeconds,
                     tallies[fault]);
        if (problems.empty()) continue;
        if (++failures > 10) continue;
        std::ostringstream report;
        report << "round " << round << " (" << nameOf(fault) << ", seed " << roundSeed
               << (onWholeSeconds ? ", whole seconds" : "") << "):";
        for (const std::string& problem : problems) report << "\n  " << problem;
        ADD_FAILURE() << report.str();
    }

    std::cout << "fault                 rounds   cut  filed at once  filed later  not filed  failed"
              << std::endl;
    for (const auto& [fault, tally] : tallies) {
        std::printf("%-20s %7d %5d %14d %12d %10d %7d\n", nameOf(fault), tally.rounds, tally.cut,
                    tally.filedAtOnce, tally.filedLater, tally.notFiled, tally.failed);
    }
    std::fflush(stdout);
    EXPECT_EQ(failures, 0) << "seed " << seed;
}

}  // namespace take_recovery_fault_injection_test
}  // namespace velto
