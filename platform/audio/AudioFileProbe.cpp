/*
 * Describes the audio in an M4A file, given either its path or an open descriptor and a length.
 * Both entry points open FFmpeg's "mov" demuxer and hand the input to describe(), which picks the
 * audio stream and gets its length from frameCountOf(). For a prefix, the demuxer's reads and
 * seeks go through Prefix, which reports the end of the file at the chosen length.
 */
#include "platform/audio/AudioFileProbe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/audio/AacFileWriter.h"
#include "platform/audio/FFmpegSupport.h"

namespace velto {

namespace {

struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputClose>;

// The stream's length in sample frames: from its duration when the container states one,
// else by adding up the durations of its packets.
std::int64_t frameCountOf(AVFormatContext* input, const AVStream* stream) {
    // One tick of this time base is one sample frame, so rescaling into it gives frames: a
    // duration of 2000 in units of 1/1000 s at 48000 Hz becomes 96000.
    AVRational perSample{1, stream->codecpar->sample_rate};
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration, stream->time_base, perSample);
    }
    // Reading packets moves the input to its end, so this has to be the last use of it. 47 packets
    // of 1024 samples at the stream's own rate add up to 48128. If no packet can be allocated the
    // answer is 0.
    std::int64_t total = 0;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream->index && packet->duration > 0) {
            total += av_rescale_q(packet->duration, stream->time_base, perSample);
        }
        // Packets of other streams hold a reference too, so each one is released, counted or not.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return total;
}

// The first audio stream of an opened input, described.
std::optional<AudioFileFormat> describe(AVFormatContext* input) {
    if (avformat_find_stream_info(input, nullptr) < 0) return std::nullopt;
    int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A readable container without audio gives a value with hasAudioStream false, which callers
    // can tell from none, the answer for an unreadable one.
    if (index < 0) return AudioFileFormat{};
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* codec = stream->codecpar;
    return AudioFileFormat{
        .hasAudioStream = true,
        .formatID =
            codec->codec_id == AV_CODEC_ID_AAC ? kAacFormatID : std::uint32_t(codec->codec_id),
        .sampleRate = double(codec->sample_rate),
        .channelCount = codec->ch_layout.nb_channels,
        .frameCount = codec->sample_rate > 0 ? frameCountOf(input, stream) : 0,
    };
}

// The leading bytes of an open file, read by the demuxer as if they were all of it.
struct Prefix {
    // Borrowed from the caller and not closed here; pread() also leaves the descriptor's own file
    // offset where it was.
    int fd = -1;
    std::uint64_t length = 0;
    std::uint64_t position = 0;

    // Hands over at most what is left before `length`: with length 100000, position 65536 and room
    // for 65536 bytes, it asks for 34464. The next call then reports the end.
    static int read(void* opaque, std::uint8_t* into, int capacity) {
        auto* prefix = static_cast<Prefix*>(opaque);
        if (prefix->position >= prefix->length) return AVERROR_EOF;
        const std::uint64_t wanted =
            std::min<std::uint64_t>(std::uint64_t(capacity), prefix->length - prefix->position);
        ssize_t got;
        do {
            got = ::pread(prefix->fd, into, std::size_t(wanted), off_t(prefix->position));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return AVERROR(errno);
        // The file itself may be shorter than `length`; that too is an end, not an error.
        if (got == 0) return AVERROR_EOF;
        prefix->position += std::uint64_t(got);
        return int(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* prefix = static_cast<Prefix*>(opaque);
        // A size query moves nothing. Answering with `length` rather than the file's real size
        // keeps the demuxer from looking past the cut.
        if (whence & AVSEEK_SIZE) return std::int64_t(prefix->length);
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                base = std::int64_t(prefix->position);
                break;
            case SEEK_END:
                base = std::int64_t(prefix->length);
                break;
            default:
                return AVERROR(EINVAL);
        }
        // A target before the start is refused with the position unchanged. One beyond `length` is
        // accepted, and the next read reports the end.
        if (base + offset < 0) return AVERROR(EINVAL);
        prefix->position = std::uint64_t(base + offset);
        return base + offset;
    }
};

constexpr int kPrefixBufferBytes = 64 * 1024;

struct IOContextFree {
    void operator()(AVIOContext* context) const {
        // Freed through the context because FFmpeg may have replaced the buffer it was first
        // given; avio_context_free() does not free it.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

}  // namespace

std::optional<AudioFileFormat> probeAudioFile(const std::filesystem::path& path) {
    silenceFFmpegLog();
    const AVInputFormat* mpeg4 = av_find_input_format("mov");
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), mpeg4, nullptr) < 0) return std::nullopt;
    Input input(raw);
    return describe(input.get());
}

std::optional<AudioFileFormat> probeAudioFilePrefix(int fd, std::uint64_t length) {
    silenceFFmpegLog();
    // Declared before `io` and `input`, which use it: destruction runs in reverse, so the demuxer
    // closes first, then the I/O context goes, then this.
    Prefix prefix{.fd = fd, .length = length};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kPrefixBufferBytes));
    if (!buffer) return std::nullopt;
    std::unique_ptr<AVIOContext, IOContextFree> io(avio_alloc_context(
        buffer, kPrefixBufferBytes, 0, &prefix, &Prefix::read, nullptr, &Prefix::seek));
    if (!io) {
        // The buffer belongs to the I/O context only once that exists, so here it must be freed by
        // hand.
        av_free(buffer);
        return std::nullopt;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return std::nullopt;
    raw->pb = io.get();
    // Tells FFmpeg that `pb` is the caller's, so closing the input leaves it for `io` to free,
    // once.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure the demuxer frees the context it was given.
    if (avformat_open_input(&raw, nullptr, av_find_input_format("mov"), nullptr) < 0)
        return std::nullopt;
    Input input(raw);
    return describe(input.get());
}

}  // namespace velto
