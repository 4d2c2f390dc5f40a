// Verified lecture audio, at the largest size the service plays and at lecture length:
//
//   VerifyLargest             readVerifiedAudio over a 512 MiB file (read in 256 KiB pieces,
//                             hashed while read, kept in memory)
//   Reference_sha256sum       the sha256sum program over the same file in the same run
//                                                       goal: VerifyLargest <= 1.2 x sha256sum
//   Reference_freshMemory     filling a newly allocated 512 MiB buffer: what keeping the bytes
//                             costs on top of hashing them (sha256sum keeps nothing). On a
//                             virtual machine whose host backs memory on first touch, this
//                             alone can exceed sha256sum's time.
//   MainThreadDuringLoad      a whole AudioPlaybackService::load of that file (verification on
//                             its worker, then the decoder opened on the main thread) while a
//                             5 ms timer runs on the main thread; reports the longest delay of
//                             the timer beyond its interval            goal: under 20 ms
//   Reference_timerAlone      the same timer for the same time with nothing else running in
//                             the process: the delay the machine's scheduler adds by itself
//   PlayOneHourPeakMemory     load and play a 60-minute AAC/M4A recording to its end through
//                             the service's player (an output that takes the audio as fast as
//                             the decoder gives it, in 0.1 s pieces); reports the peak resident
//                             memory above the process's before it     goal: file + 32 MiB
//
// The 512 MiB file is a WAV of a sine tone (about 4.6 hours of 16 kHz mono), so that its load
// also opens a decoder as it would for real audio. Files are made once per run under $TMPDIR
// (else /tmp); about 560 MB of scratch space while it runs. Run from a Release build:
//   ./bench/AudioPlaybackBench

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "platform/Files.h"
#include "services/playback/VerifiedAudioRead.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace audio_playback_bench {

namespace fs = std::filesystem;

constexpr int kTimerMilliseconds = 5;

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A 16 kHz mono 16-bit WAV of exactly `size` bytes: a 44-byte header and a 440 Hz tone.
void writeLargeWav(const fs::path& path, std::uint64_t size) {
    std::uint32_t dataBytes = std::uint32_t(size - 44);
    std::string header = "RIFF";
    putLittleEndian(header, std::uint32_t(size - 8), 4);
    header += "WAVEfmt ";
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2);       // PCM
    putLittleEndian(header, 1, 2);       // mono
    putLittleEndian(header, 16'000, 4);  // frames per second
    putLittleEndian(header, 32'000, 4);  // bytes per second
    putLittleEndian(header, 2, 2);       // bytes per frame
    putLittleEndian(header, 16, 2);      // bits per sample
    header += "data";
    putLittleEndian(header, dataBytes, 4);

    // One second of tone (440 whole periods), repeated.
    std::string second;
    for (int i = 0; i < 16'000; ++i) {
        auto sample = std::int16_t(16'383 * std::sin(2 * std::numbers::pi * 440 * i / 16'000));
        putLittleEndian(second, std::uint16_t(sample), 2);
    }
    std::ofstream out(path, std::ios::binary);
    out << header;
    for (std::uint64_t left = dataBytes; left > 0;) {
        std::size_t count = std::size_t(std::min<std::uint64_t>(left, second.size()));
        out.write(second.data(), std::streamsize(count));
        left -= count;
    }
}

struct Files {
    testing::TempDirectory scratch{"velto-playback-bench"};
    fs::path largest = scratch / "largest.wav";
    std::string largestDigest;
    fs::path hour = scratch / "hour.m4a";

    Files() {
        writeLargeWav(largest, testing::kLargestAudioBytes);
        largestDigest = testing::sha256OfFile(largest);
        testing::writeSineM4a(hour, 3'600);
    }
};

Files& files() {
    static Files instance;
    return instance;
}

LectureRecording recordingFor(const fs::path& path, const std::string& digest) {
    LectureRecording recording;
    recording.id = Uuid::random();
    recording.sizeBytes = fs::file_size(path);
    recording.sha256 = Text(digest);
    return recording;
}

// Loads `path` and runs the event loop until the load reported; throws its failure.
void loadAndWait(AudioPlaybackService& service, const fs::path& path,
                 const LectureRecording& recording) {
    bool done = false;
    std::exception_ptr failure;
    service.load(path, recording, [&](std::exception_ptr failed) {
        done = true;
        failure = failed;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure) std::rethrow_exception(failure);
}

std::uint64_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    }
    return 0;
}

// Makes the kernel's peak of resident memory start again from the current value.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void VerifyLargest(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        std::string bytes =
            readVerifiedAudio(f.largest, testing::kLargestAudioBytes, f.largestDigest);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * testing::kLargestAudioBytes));
}
BENCHMARK(VerifyLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Reference_sha256sum(benchmark::State& state) {
    const std::string command = "sha256sum '" + files().largest.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * testing::kLargestAudioBytes));
}
BENCHMARK(Reference_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Reference_freshMemory(benchmark::State& state) {
    const std::string piece(kReadChunkBytes, 'x');
    for (auto _ : state) {
        std::string bytes;
        bytes.reserve(testing::kLargestAudioBytes);
        while (bytes.size() < testing::kLargestAudioBytes) bytes.append(piece);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * testing::kLargestAudioBytes));
}
BENCHMARK(Reference_freshMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The longest delay beyond its interval of a 5 ms main-thread timer while `work` runs the
// event loop.
template <typename Work>
double worstTimerDelay(Work work) {
    QElapsedTimer sinceTick;
    double worst = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        worst = std::max(worst, double(sinceTick.nsecsElapsed()) / 1e6 - kTimerMilliseconds);
        sinceTick.restart();
    });
    timer.start(kTimerMilliseconds);
    sinceTick.start();
    work();
    // The tick after the work shows how long its last step held the main thread.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3 * kTimerMilliseconds) QCoreApplication::processEvents();
    return worst;
}

// How long the loads of MainThreadDuringLoad took, for its reference.
double lastLoadMilliseconds = 2'000;

void MainThreadDuringLoad(benchmark::State& state) {
    Files& f = files();
    LectureRecording recording = recordingFor(f.largest, f.largestDigest);
    auto controls = std::make_shared<testing::FakeAudioOutput::Controls>();
    double worstMilliseconds = 0;
    for (auto _ : state) {
        AudioPlaybackService service(testing::FakeAudioOutput::factory(controls));
        QElapsedTimer took;
        took.start();
        double worst = worstTimerDelay([&] { loadAndWait(service, f.largest, recording); });
        lastLoadMilliseconds = double(took.elapsed());
        worstMilliseconds = std::max(worstMilliseconds, worst);
    }
    state.counters["worst_delay_ms"] = worstMilliseconds;
}
BENCHMARK(MainThreadDuringLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Reference_timerAlone(benchmark::State& state) {
    double worstMilliseconds = 0;
    for (auto _ : state) {
        double worst = worstTimerDelay([] {
            QElapsedTimer took;
            took.start();
            while (double(took.elapsed()) < lastLoadMilliseconds) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        });
        worstMilliseconds = std::max(worstMilliseconds, worst);
    }
    state.counters["worst_delay_ms"] = worstMilliseconds;
}
BENCHMARK(Reference_timerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PlayOneHourPeakMemory(benchmark::State& state) {
    Files& f = files();
    LectureRecording recording = recordingFor(f.hour, testing::sha256OfFile(f.hour));
    auto controls = std::make_shared<testing::FakeAudioOutput::Controls>();
    double peakAboveMiB = 0;
    double playedSeconds = 0;
    for (auto _ : state) {
        std::uint64_t before = statusKilobytes("VmRSS:");
        resetPeakMemory();
        {
            AudioPlaybackService service(testing::FakeAudioOutput::factory(controls));
            loadAndWait(service, f.hour, recording);
            service.play();
            playedSeconds = 0;
            while (controls->current->isPlaying()) playedSeconds += controls->current->advance(0.1);
        }
        std::uint64_t peak = statusKilobytes("VmHWM:");
        peakAboveMiB = double(peak - std::min(peak, before)) / 1024;
    }
    double fileMiB = double(fs::file_size(f.hour)) / 1048576;
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_above_MiB"] = peakAboveMiB;
    state.counters["beyond_file_MiB"] = peakAboveMiB - fileMiB;
    state.counters["played_s"] = playedSeconds;
}
BENCHMARK(PlayOneHourPeakMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Prints the figures beside their goals after the usual table.
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    GoalReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string& name = run.run_name.function_name;
            milliseconds_[name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1000;
            for (const auto& [counter, value] : run.counters)
                counters_[name + "." + counter] = value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (milliseconds_.count("VerifyLargest") && milliseconds_.count("Reference_sha256sum")) {
            double ours = milliseconds_["VerifyLargest"];
            double reference = milliseconds_["Reference_sha256sum"];
            std::printf(
                "verification of 512 MiB: %.0f ms = %.2f x sha256sum (%.0f ms); goal <= 1.2\n",
                ours, ours / reference, reference);
        }
        if (milliseconds_.count("Reference_freshMemory")) {
            std::printf(
                "filling 512 MiB of fresh memory, which the verification must do: %.0f ms\n",
                milliseconds_["Reference_freshMemory"]);
        }
        if (counters_.count("MainThreadDuringLoad.worst_delay_ms")) {
            std::printf(
                "main thread during a 512 MiB load: worst timer delay %.1f ms (the timer alone: "
                "%.1f ms); goal < 20 ms\n",
                double(counters_["MainThreadDuringLoad.worst_delay_ms"]),
                double(counters_["Reference_timerAlone.worst_delay_ms"]));
        }
        if (counters_.count("PlayOneHourPeakMemory.peak_above_MiB")) {
            std::printf(
                "playing %.0f s of a 60-minute recording: peak %.1f MiB above the start = file "
                "%.1f MiB + %.1f MiB; goal <= file + 32 MiB\n",
                double(counters_["PlayOneHourPeakMemory.played_s"]),
                double(counters_["PlayOneHourPeakMemory.peak_above_MiB"]),
                double(counters_["PlayOneHourPeakMemory.file_MiB"]),
                double(counters_["PlayOneHourPeakMemory.beyond_file_MiB"]));
        }
    }

  private:
    std::map<std::string, double> milliseconds_;
    std::map<std::string, benchmark::Counter> counters_;
};

}  // namespace audio_playback_bench
}  // namespace velto

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    velto::audio_playback_bench::GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
