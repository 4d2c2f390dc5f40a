#include "services/playback/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/audio/FFmpegSupport.h"
#include "services/playback/AudioPlaybackError.h"

namespace velto {

namespace {

// The demuxers a lecture recording may need. Playlist and list formats (HLS, concat and their
// kind) are left out: their bytes name other files.
constexpr const char* kAudioContainers = "mov,mp4,m4a,aac,mp3,wav,flac,ogg";
constexpr int kInputBufferBytes = 65'536;
// AAC and MP3 frames overlap their neighbours, so a frame decoded right after a jump lacks the
// half that the frame before it adds. Decoding starts this much before a seek's target and the
// samples before the target are dropped.
constexpr double kSeekPreRollSeconds = 0.1;

[[noreturn]] void unsupported() {
    throw AudioPlaybackError::unsupportedAudio();
}

// The verified bytes as FFmpeg's input.
struct MemoryInput {
    std::string bytes;
    std::size_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* input = static_cast<MemoryInput*>(opaque);
        std::size_t left = input->bytes.size() - input->position;
        if (left == 0) return AVERROR_EOF;
        std::size_t count = std::min(left, std::size_t(size));
        std::memcpy(buffer, input->bytes.data() + input->position, count);
        input->position += count;
        return int(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* input = static_cast<MemoryInput*>(opaque);
        auto size = std::int64_t(input->bytes.size());
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return size;
        std::int64_t base = 0;
        if (whence == SEEK_CUR) {
            base = std::int64_t(input->position);
        } else if (whence == SEEK_END) {
            base = size;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        std::int64_t target = base + offset;
        if (target < 0 || target > size) return AVERROR(EINVAL);
        input->position = std::size_t(target);
        return target;
    }
};

// Installed as the container's way to open anything besides its own input: nothing is opened.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

AVSampleFormat sampleFormatOf(PcmFormat::Sample sample) {
    return sample == PcmFormat::Sample::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
}

}  // namespace

std::size_t PcmFormat::bytesPerFrame() const {
    std::size_t sampleBytes = sample == Sample::float32 ? 4 : 2;
    return sampleBytes * std::size_t(std::max(channelCount, 0));
}

struct AudioDecoder::State {
    MemoryInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    int streamIndex = -1;
    AVRational timeBase{0, 1};
    std::int64_t startTime = 0;  // in the stream's time base
    double duration = 0;
    // Whether `duration` is exact, so that samples after it are an encoder's padding and are
    // dropped. A duration only estimated from the bit rate may be short of the real audio.
    bool endsAtDuration = false;

    // What the resampler was made for: the decoded frames' own format.
    int resamplerRate = 0;
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};

    // Converted PCM not yet handed out.
    std::vector<char> pending;
    std::size_t pendingOffset = 0;

    // After a seek: frames before this time (seconds) are dropped. NaN: nothing to drop.
    double dropBefore = std::numeric_limits<double>::quiet_NaN();
    // Where the next decoded frame starts when it carries no time of its own.
    double nextFrameTime = 0;
    bool drained = false;   // the demuxer is at its end and the decoder was told so
    bool finished = false;  // nothing more comes out of the decoder and the resampler

    ~State() {
        av_channel_layout_uninit(&resamplerLayout);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&container);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    void open(std::string bytes) {
        silenceFFmpegLog();
        input.bytes = std::move(bytes);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBufferBytes));
        if (!buffer) unsupported();
        io = avio_alloc_context(buffer, kInputBufferBytes, 0, &input, &MemoryInput::read, nullptr,
                                &MemoryInput::seek);
        if (!io) {
            av_free(buffer);
            unsupported();
        }
        container = avformat_alloc_context();
        if (!container) unsupported();
        container->pb = io;
        container->io_open = refuseNestedOpen;
        container->format_whitelist = av_strdup(kAudioContainers);
        if (!container->format_whitelist) unsupported();
        // On failure avformat_open_input frees the context and clears the pointer.
        if (avformat_open_input(&container, "", nullptr, nullptr) < 0) unsupported();
        if (avformat_find_stream_info(container, nullptr) < 0) unsupported();
        openAudioStream();
        duration = durationOf(container->streams[streamIndex]);
        if (!std::isfinite(duration) || duration <= 0) unsupported();
        endsAtDuration = container->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) unsupported();
    }

    void openAudioStream() {
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder) unsupported();
        for (unsigned i = 0; i < container->nb_streams; ++i) {
            if (int(i) != streamIndex) container->streams[i]->discard = AVDISCARD_ALL;
        }
        AVStream* stream = container->streams[streamIndex];
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0) unsupported();
        codec->pkt_timebase = stream->time_base;
        if (avcodec_open2(codec, decoder, nullptr) < 0) unsupported();
        if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) unsupported();
        timeBase = stream->time_base;
        startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    }

    double durationOf(const AVStream* stream) const {
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            return double(stream->duration) * av_q2d(stream->time_base);
        }
        if (container->duration != AV_NOPTS_VALUE && container->duration > 0) {
            return double(container->duration) / AV_TIME_BASE;
        }
        return 0;
    }

    // (Re)makes the resampler from the decoded frames' format to `output`.
    void makeResampler(const PcmFormat& output, int rate, int format,
                       const AVChannelLayout& layout) {
        AVChannelLayout in{};
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, layout.nb_channels);
        } else if (av_channel_layout_copy(&in, &layout) < 0) {
            unsupported();
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, output.channelCount);
        SwrContext* made = nullptr;
        int result =
            swr_alloc_set_opts2(&made, &out, sampleFormatOf(output.sample), output.sampleRate, &in,
                                AVSampleFormat(format), rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        // A mono lecture goes to every output channel at its own level, not 3 dB lower as a
        // centre channel mixed into a stereo pair would.
        if (result >= 0 && in.nb_channels == 1) {
            std::vector<double> everyChannel(std::size_t(output.channelCount), 1.0);
            result = swr_set_matrix(made, everyChannel.data(), 1);
        }
        if (result < 0 || swr_init(made) < 0) {
            swr_free(&made);
            av_channel_layout_uninit(&in);
            unsupported();
        }
        swr_free(&resampler);
        resampler = made;
        resamplerRate = rate;
        resamplerFormat = format;
        av_channel_layout_uninit(&resamplerLayout);
        resamplerLayout = in;
    }

    bool matchesResampler(const AVFrame& decoded) const {
        if (decoded.sample_rate != resamplerRate || decoded.format != resamplerFormat) return false;
        if (decoded.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            return decoded.ch_layout.nb_channels == resamplerLayout.nb_channels;
        }
        return av_channel_layout_compare(&decoded.ch_layout, &resamplerLayout) == 0;
    }

    // Where the decoded frame starts, in seconds from the start of the audio.
    double startOf(const AVFrame& decoded) const {
        if (decoded.best_effort_timestamp == AV_NOPTS_VALUE) return nextFrameTime;
        return double(decoded.best_effort_timestamp - startTime) * av_q2d(timeBase);
    }

    // Converts the decoded frame (less what lies before a seek's target) into `pending`.
    void convert(const PcmFormat& output) {
        if (!matchesResampler(*frame)) {
            makeResampler(output, frame->sample_rate, frame->format, frame->ch_layout);
        }
        double start = startOf(*frame);
        int skip = 0;
        int count = frame->nb_samples;
        nextFrameTime = start + double(frame->nb_samples) / frame->sample_rate;
        if (!std::isnan(dropBefore)) {
            if (nextFrameTime <= dropBefore) return;
            skip = std::clamp(int(std::llround((dropBefore - start) * frame->sample_rate)), 0,
                              frame->nb_samples);
            dropBefore = std::numeric_limits<double>::quiet_NaN();
        }
        if (endsAtDuration) {
            count = std::clamp(int(std::llround((duration - start) * frame->sample_rate)), 0,
                               frame->nb_samples);
        }
        if (count <= skip) return;
        const std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
        int sampleBytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        int planeCount = planar ? frame->ch_layout.nb_channels : 1;
        int offset = skip * sampleBytes * (planar ? 1 : frame->ch_layout.nb_channels);
        if (planeCount > AV_NUM_DATA_POINTERS) unsupported();
        for (int plane = 0; plane < planeCount; ++plane) {
            planes[plane] = frame->extended_data[plane] + offset;
        }
        resample(output, planes, count - skip);
    }

    // Appends what the resampler gives for `count` input samples (none: what it still holds).
    void resample(const PcmFormat& output, const std::uint8_t** planes, int count) {
        if (!resampler) return;
        int room = swr_get_out_samples(resampler, count);
        if (room <= 0) return;
        std::size_t frameBytes = output.bytesPerFrame();
        std::size_t used = pending.size();
        pending.resize(used + std::size_t(room) * frameBytes);
        auto* target = reinterpret_cast<std::uint8_t*>(pending.data() + used);
        int made = swr_convert(resampler, &target, room, planes, count);
        pending.resize(used + std::size_t(std::max(made, 0)) * frameBytes);
    }

    // Decodes until `pending` holds something; false at the end of the audio.
    bool produce(const PcmFormat& output) {
        pending.clear();
        pendingOffset = 0;
        while (!finished && pending.empty()) {
            int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                convert(output);
                av_frame_unref(frame);
            } else if (received == AVERROR(EAGAIN) && !drained) {
                feedDecoder();
            } else {
                // The end of the stream, or a fault the decoder cannot get past: what was
                // decoded so far is all there is.
                resample(output, nullptr, 0);
                finished = true;
            }
        }
        return !pending.empty();
    }

    // Hands the decoder the next packet of the stream, or tells it that there are no more.
    void feedDecoder() {
        for (;;) {
            if (av_read_frame(container, packet) < 0) {
                drained = true;
                avcodec_send_packet(codec, nullptr);
                return;
            }
            bool ours = packet->stream_index == streamIndex;
            // A damaged packet is skipped; the decoder continues with the next one.
            int sent = ours ? avcodec_send_packet(codec, packet) : AVERROR(EAGAIN);
            av_packet_unref(packet);
            if (ours && sent != AVERROR_INVALIDDATA) return;
        }
    }

    void seek(const PcmFormat& output, double seconds) {
        seconds = std::max(seconds, 0.0);
        // The pre-roll may reach before the start: an AAC stream begins with an encoder's
        // priming frame, timed before 0, that the first heard frame overlaps with. A container
        // that cannot go before its first packet is asked for that packet instead.
        double from = seconds - kSeekPreRollSeconds;
        auto target = startTime + std::int64_t(std::llround(from / av_q2d(timeBase)));
        if (av_seek_frame(container, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            (target >= startTime ||
             av_seek_frame(container, streamIndex, startTime, AVSEEK_FLAG_BACKWARD) < 0)) {
            unsupported();
        }
        avcodec_flush_buffers(codec);
        if (resampler && resamplerRate > 0) {
            AVChannelLayout layout{};
            av_channel_layout_copy(&layout, &resamplerLayout);
            makeResampler(output, resamplerRate, resamplerFormat, layout);
            av_channel_layout_uninit(&layout);
        }
        pending.clear();
        pendingOffset = 0;
        drained = false;
        finished = false;
        dropBefore = seconds;
        nextFrameTime = seconds;
    }
};

AudioDecoder::AudioDecoder(std::string bytes) : state_(std::make_unique<State>()) {
    state_->open(std::move(bytes));
    setOutputFormat({.sampleRate = state_->codec->sample_rate,
                     .channelCount = state_->codec->ch_layout.nb_channels,
                     .sample = PcmFormat::Sample::int16});
}

AudioDecoder::~AudioDecoder() = default;

double AudioDecoder::duration() const {
    return state_->duration;
}

int AudioDecoder::sourceSampleRate() const {
    return state_->codec->sample_rate;
}

int AudioDecoder::sourceChannelCount() const {
    return state_->codec->ch_layout.nb_channels;
}

void AudioDecoder::setOutputFormat(const PcmFormat& format) {
    if (format.sampleRate <= 0 || format.channelCount <= 0) unsupported();
    state_->makeResampler(format, state_->codec->sample_rate, state_->codec->sample_fmt,
                          state_->codec->ch_layout);
    output_ = format;
    state_->pending.clear();
    state_->pendingOffset = 0;
}

void AudioDecoder::seek(double seconds) {
    state_->seek(output_, seconds);
}

std::size_t AudioDecoder::read(char* buffer, std::size_t size) {
    std::size_t frameBytes = output_.bytesPerFrame();
    size -= size % frameBytes;
    std::size_t written = 0;
    State& s = *state_;
    while (written < size) {
        if (s.pendingOffset == s.pending.size() && !s.produce(output_)) break;
        std::size_t count = std::min(size - written, s.pending.size() - s.pendingOffset);
        std::memcpy(buffer + written, s.pending.data() + s.pendingOffset, count);
        s.pendingOffset += count;
        written += count;
    }
    return written;
}

bool AudioDecoder::atEnd() const {
    return state_->finished && state_->pendingOffset == state_->pending.size();
}

}  // namespace velto
