#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace velto {

// Interleaved PCM as a sound output takes it.
struct PcmFormat {
    enum class Sample { int16, float32 };

    int sampleRate = 0;
    int channelCount = 0;
    Sample sample = Sample::int16;

    std::size_t bytesPerFrame() const;
    bool operator==(const PcmFormat&) const = default;
};

// Decodes the verified bytes of one lecture recording for playback, on demand: the bytes are
// kept here once, read by FFmpeg from memory (the file is never opened again), and each read
// decodes only as much as it returns, converted by libswresample into the output's format.
//
// Only audio containers are read (MPEG-4/M4A, AAC, MP3, WAV, FLAC, Ogg), and every attempt of a
// container to open something else (a playlist's segments, a list of files, a movie's external
// data) is refused: bytes that verify but name other files are not followed anywhere.
//
// One thread uses a decoder at a time.
class AudioDecoder {
  public:
    // Opens the first audio stream of `bytes`. AudioPlaybackError::unsupportedAudio when they are
    // not one of the containers above, hold no audio stream that can be decoded, or do not give
    // a finite duration above 0. The output format starts as the stream's own rate and channel
    // count in 16-bit samples.
    explicit AudioDecoder(std::string bytes);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Seconds of audio, finite and above 0.
    double duration() const;
    // The stream's own sample rate and channel count.
    int sourceSampleRate() const;
    int sourceChannelCount() const;

    // The format read() produces from now on. AudioPlaybackError::unsupportedAudio when the
    // converter refuses it.
    void setOutputFormat(const PcmFormat& format);
    const PcmFormat& outputFormat() const { return output_; }

    // The next read() starts at `seconds` from the start of the audio (clamped to 0; past the
    // end, there is nothing more to read). AudioPlaybackError::unsupportedAudio when the
    // container cannot move there; the position is then unchanged.
    void seek(double seconds);

    // Fills `buffer` with up to `size` bytes of PCM in whole frames. 0 only at the end of the
    // audio (or of what could be decoded).
    std::size_t read(char* buffer, std::size_t size);
    // True when read() has nothing more to give.
    bool atEnd() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    PcmFormat output_;
};

}  // namespace velto
