#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>

#include "capture/CaptureModel.h"

namespace velto {

// The input level of a recording: the average (RMS) and peak of the last complete block of
// samples, in dB relative to full scale. The sound server hands samples over in pieces of any
// size, so they are measured in blocks of a fixed length instead. One thread adds samples;
// any thread reads the last levels.
class AudioLevelMeter {
  public:
    explicit AudioLevelMeter(std::size_t blockFrames) : blockFrames_(blockFrames) {}

    void add(std::span<const std::int16_t> samples) {
        for (std::int16_t sample : samples) {
            double value = double(sample);
            sumOfSquares_ += value * value;
            peak_ = std::max(peak_, std::abs(value));
            if (++counted_ < blockFrames_) continue;
            average_ = float(decibels(std::sqrt(sumOfSquares_ / double(counted_))));
            peakLevel_ = float(decibels(peak_));
            sumOfSquares_ = 0;
            peak_ = 0;
            counted_ = 0;
        }
    }

    // None before the first complete block, and when the last block had no finite level
    // (digital silence is −∞ dBFS).
    std::optional<CaptureLevels> latest() const {
        float average = average_;
        float peak = peakLevel_;
        if (!std::isfinite(average) || !std::isfinite(peak)) return std::nullopt;
        return CaptureLevels{.averageDBFS = average, .peakDBFS = peak};
    }

  private:
    static double decibels(double amplitude) { return 20.0 * std::log10(amplitude / 32768.0); }

    const std::size_t blockFrames_;
    double sumOfSquares_ = 0;
    double peak_ = 0;
    std::size_t counted_ = 0;
    std::atomic<float> average_ = std::numeric_limits<float>::quiet_NaN();
    std::atomic<float> peakLevel_ = std::numeric_limits<float>::quiet_NaN();
};

}  // namespace velto
