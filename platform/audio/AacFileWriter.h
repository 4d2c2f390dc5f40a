#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/Files.h"

namespace velto {

// What the AAC encoder is asked for.
struct AacEncoderSettings {
    int sampleRate = 0;
    int channelCount = 0;
    std::int64_t bitRate = 0;

    bool operator==(const AacEncoderSettings&) const = default;
};

// What an opened encoder actually uses, read back from it.
struct AacEncoderFormat {
    std::uint32_t formatID = 0;  // kAacFormatID when the encoder is AAC
    int sampleRate = 0;
    int channelCount = 0;
    std::int64_t bitRate = 0;

    bool operator==(const AacEncoderFormat&) const = default;
};

// The four characters 'aac ' read as a big-endian number: the code by which audio file
// checks name AAC.
inline constexpr std::uint32_t kAacFormatID = 0x61616320;  // 1633772320

// Encodes 16-bit PCM with FFmpeg's native AAC encoder (float planar, 1024-sample frames) into
// an M4A file (the "ipod" muxer), fragmented: each fragment of about a second is written and
// synced to disk as soon as it is complete, so a file cut short by a crash decodes up to its
// last whole fragment (see lengthWithoutTornFragment()). The file is created exclusively and
// written through our own descriptor, so nothing that already exists at its path is replaced or
// followed; the muxer reaches it through a custom I/O context. Not thread-safe: one thread writes
// at a time.
//
// Use: configure(), create(), write() as often as samples arrive, finish().
class AacFileWriter {
  public:
    AacFileWriter();
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Opens a new encoder with these settings, replacing an earlier one (only before create()).
    // False when the encoder refuses them; there is then no encoder.
    bool configure(const AacEncoderSettings& settings);
    // The opened encoder's own sample rate, channels and bit rate; none without one.
    std::optional<AacEncoderFormat> format() const;

    // Creates `name` inside `folder` (O_CREAT | O_EXCL | O_NOFOLLOW) with the default
    // permissions of a new file and writes the container's header. FileExistsError when
    // anything is at that name; AudioFileError when the header cannot be written, after which
    // the file is removed again. The writer keeps a reference to `folder` until finish(),
    // which syncs and may remove the file through it: the folder must outlive the writer.
    void create(const Folder& folder, const std::string& name);

    // Encodes interleaved samples (any count; a partial frame waits for the next call).
    // AudioFileError when encoding or writing fails (a full disk gives POSIX ENOSPC).
    void write(std::span<const std::int16_t> interleaved);

    // Encodes what is left, writes the trailer, then flushes the file and its folder to disk
    // and closes it; the finished file is then rewritten as a plain M4A (see rewritePlain).
    // AudioFileError when any of that fails; the file stays as far as written.
    void finish();

    // Closes the file unfinished and removes it: for a recording that never got under way.
    void discard();

    // Sample frames taken by write() so far: the file's length once finished.
    std::uint64_t framesWritten() const;

    // The hidden file beside `name` into which finish() rewrites it (".<name>.plain"). It is
    // removed again whatever happens, unless the process ends in the middle of the rewrite.
    static std::string plainRewriteName(const std::string& name);

  private:
    // Hands the samples waiting in the encoder's frame to it and writes what comes out.
    void encodePending();
    void rewritePlain(const Folder& folder, const std::string& name);

    struct Encoder;
    struct Output;
    std::unique_ptr<Encoder> encoder_;
    std::unique_ptr<Output> output_;
};

}  // namespace velto
