// Encoding one hour of 16 kHz mono speech-band PCM into an M4A file through the recorder's
// encoder (AacFileWriter: FFmpeg's native AAC encoder, 32 kbit/s, the ipod muxer, the file and
// its folder flushed at the end), beside the `ffmpeg` program encoding the same samples with
// the same encoder and bit rate in the same run. The capture hands the encoder 100 ms blocks,
// and so does the benchmark. Goals: at least 50 times real time, and within 1.5 times `ffmpeg`.
//
// Run from a Release build: ./bench/AacEncoderBench [--benchmark_repetitions=3]
// Scratch space: $TMPDIR (else /tmp); about 120 MB while it runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace aac_encoder_bench {

namespace fs = std::filesystem;

constexpr int kSampleRate = 16'000;
constexpr double kSeconds = 3'600;
constexpr std::size_t kBlockFrames = 1'600;  // 100 ms, as the sound server delivers them

// An hour of a voice-like signal: a few drifting tones and some noise, so the encoder has real
// work to do (pure silence or one sine would be unrealistically cheap).
struct Lecture {
    testing::TempDirectory scratch{"velto-aac-bench"};
    fs::path raw = scratch / "lecture.s16le";
    std::vector<std::int16_t> samples;

    Lecture() {
        std::mt19937 generator(7);
        std::normal_distribution<double> noise(0, 0.02);
        auto frames = std::size_t(kSeconds * kSampleRate);
        samples.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            double t = double(i) / kSampleRate;
            double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.3 * t);
            double value = 0.3 * std::sin(2 * std::numbers::pi * pitch * t) +
                           0.1 * std::sin(2 * std::numbers::pi * 3 * pitch * t) + noise(generator);
            samples[i] = std::int16_t(std::clamp(value, -1.0, 1.0) * 32767);
        }
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   std::streamsize(samples.size() * sizeof(std::int16_t)));
    }
};

Lecture& lecture() {
    static Lecture instance;
    return instance;
}

void BM_EncodeOneHour(benchmark::State& state) {
    Lecture& l = lecture();
    Folder folder = Folder::open(l.scratch.path());
    for (auto _ : state) {
        AacFileWriter writer;
        writer.configure({.sampleRate = kSampleRate, .channelCount = 1, .bitRate = 32'000});
        writer.create(folder, "ours.m4a");
        std::span<const std::int16_t> all(l.samples);
        for (std::size_t at = 0; at < all.size(); at += kBlockFrames) {
            writer.write(all.subspan(at, std::min(kBlockFrames, all.size() - at)));
        }
        writer.finish();
        state.PauseTiming();
        fs::remove(l.scratch / "ours.m4a");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EncodeOneHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Reference_ffmpeg(benchmark::State& state) {
    Lecture& l = lecture();
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f s16le -ar 16000 -ac 1 -i '" +
                                l.raw.string() + "' -c:a aac -b:a 32k -f ipod '" +
                                (l.scratch / "reference.m4a").string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    }
}
BENCHMARK(BM_Reference_ffmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Prints real-time speed and the ratio to the reference after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            Mean& mean = seconds_[run.run_name.function_name];
            mean.total +=
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            mean.count += 1;
        }
    }
    // Over every repetition.
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ours = seconds_.find("BM_EncodeOneHour");
        auto reference = seconds_.find("BM_Reference_ffmpeg");
        if (ours == seconds_.end() || reference == seconds_.end()) return;
        double oursSeconds = ours->second.value();
        double referenceSeconds = reference->second.value();
        std::printf(
            "encoder %.2f s = %.0f x real time = %.2f x ffmpeg (%.2f s); goals: >= 50 x real "
            "time, <= 1.5 x ffmpeg\n",
            oursSeconds, kSeconds / oursSeconds, oursSeconds / referenceSeconds, referenceSeconds);
    }

  private:
    struct Mean {
        double total = 0;
        int count = 0;
        double value() const { return total / count; }
    };
    std::map<std::string, Mean> seconds_;
};

}  // namespace aac_encoder_bench
}  // namespace velto

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    velto::aac_encoder_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
