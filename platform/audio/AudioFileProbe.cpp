#include "platform/audio/AudioFileProbe.h"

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
    AVRational perSample{1, stream->codecpar->sample_rate};
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration, stream->time_base, perSample);
    }
    std::int64_t total = 0;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream->index && packet->duration > 0) {
            total += av_rescale_q(packet->duration, stream->time_base, perSample);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return total;
}

}  // namespace

std::optional<AudioFileFormat> probeAudioFile(const std::filesystem::path& path) {
    silenceFFmpegLog();
    const AVInputFormat* mpeg4 = av_find_input_format("mov");
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), mpeg4, nullptr) < 0) return std::nullopt;
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;

    int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return AudioFileFormat{};
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* codec = stream->codecpar;
    return AudioFileFormat{
        .hasAudioStream = true,
        .formatID =
            codec->codec_id == AV_CODEC_ID_AAC ? kAacFormatID : std::uint32_t(codec->codec_id),
        .sampleRate = double(codec->sample_rate),
        .channelCount = codec->ch_layout.nb_channels,
        .frameCount = codec->sample_rate > 0 ? frameCountOf(input.get(), stream) : 0,
    };
}

}  // namespace velto
