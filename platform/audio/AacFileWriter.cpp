#include "platform/audio/AacFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "platform/audio/AudioFileError.h"
#include "platform/audio/FFmpegSupport.h"

namespace velto {

namespace {

constexpr int kFrameSamples = 1024;  // the AAC encoder's frame size
constexpr int kIOBufferBytes = 64 * 1024;
constexpr float kSampleScale = 1.0f / 32768.0f;
// The file is written as a fragmented MP4: a header without samples, then one fragment (its
// own index and its audio) about every second. Whatever ends the process, everything up to
// the last whole fragment decodes, where a plain MP4 would have no index at all until the
// end. The value is in microseconds.
constexpr const char* kFragmentDuration = "1000000";

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

void check(int result) {
    if (result < 0) throw AudioFileError::ffmpeg(result);
}

}  // namespace

struct AacFileWriter::Encoder {
    std::unique_ptr<AVCodecContext, CodecContextFree> context;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
    // Samples of the frame being filled, one list per channel.
    std::vector<std::vector<float>> pending;
    std::int64_t nextPts = 0;
    std::uint64_t framesWritten = 0;
};

// The open file and the muxer that writes into it.
struct AacFileWriter::Output {
    FileDescriptor fd;
    const Folder* folder = nullptr;
    std::string name;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    // The errno of the last failed write or seek: a full disk is reported as the system's
    // error rather than as FFmpeg's translation of it.
    int writeErrno = 0;
    // Bytes written since the file was last synced to disk.
    std::uint64_t unsyncedBytes = 0;

    ~Output() {
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int writePacket(void* opaque, std::uint8_t* bytes, int count) {
        auto* self = static_cast<Output*>(opaque);
        int left = count;
        while (left > 0) {
            ssize_t written = ::write(self->fd.get(), bytes + (count - left), std::size_t(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                self->writeErrno = errno;
                return AVERROR(errno);
            }
            left -= int(written);
        }
        self->unsyncedBytes += std::uint64_t(count);
        return count;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Output*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat status {};
            if (::fstat(self->fd.get(), &status) != 0) return AVERROR(errno);
            return status.st_size;
        }
        off_t position = ::lseek(self->fd.get(), off_t(offset), whence & ~AVSEEK_FORCE);
        if (position < 0) {
            self->writeErrno = errno;
            return AVERROR(errno);
        }
        return position;
    }

    // The error to report for a failed FFmpeg call: the system's when a write underneath failed.
    AudioFileError errorFor(int result) const {
        if (writeErrno != 0) return AudioFileError::posix(writeErrno);
        return AudioFileError::ffmpeg(result);
    }
    void check(int result) const {
        if (result < 0) throw errorFor(result);
    }

    // Hands what the muxer has buffered to the file and, when a fragment went out, syncs it,
    // so that a crash or a power cut keeps every fragment written so far.
    void flushToDisk() {
        avio_flush(io);
        if (io->error < 0) throw errorFor(io->error);
        if (unsyncedBytes == 0) return;
        while (::fdatasync(fd.get()) != 0) {
            if (errno != EINTR) throw AudioFileError::posix(errno);
        }
        unsyncedBytes = 0;
    }
};

AacFileWriter::AacFileWriter() {
    silenceFFmpegLog();
}

AacFileWriter::~AacFileWriter() = default;

bool AacFileWriter::configure(const AacEncoderSettings& settings) {
    encoder_.reset();
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");  // FFmpeg's native encoder
    if (!codec || settings.sampleRate <= 0 || settings.channelCount <= 0) return false;

    auto encoder = std::make_unique<Encoder>();
    encoder->context.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = encoder->context.get();
    if (!context) return false;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = settings.sampleRate;
    av_channel_layout_default(&context->ch_layout, settings.channelCount);
    context->bit_rate = settings.bitRate;
    context->time_base = AVRational{1, settings.sampleRate};
    // The M4A container keeps the decoder configuration in its header, not in each packet.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, codec, nullptr) < 0) return false;

    encoder->frame.reset(av_frame_alloc());
    encoder->packet.reset(av_packet_alloc());
    if (!encoder->frame || !encoder->packet) return false;
    encoder->pending.resize(std::size_t(settings.channelCount));
    encoder_ = std::move(encoder);
    return true;
}

std::optional<AacEncoderFormat> AacFileWriter::format() const {
    if (!encoder_) return std::nullopt;
    const AVCodecContext* context = encoder_->context.get();
    return AacEncoderFormat{
        .formatID = context->codec_id == AV_CODEC_ID_AAC ? kAacFormatID : std::uint32_t(0),
        .sampleRate = context->sample_rate,
        .channelCount = context->ch_layout.nb_channels,
        .bitRate = context->bit_rate,
    };
}

void AacFileWriter::create(const Folder& folder, const std::string& name) {
    if (!encoder_) throw AudioFileError::ffmpeg(AVERROR(EINVAL));
    int fd = ::openat(folder.fd(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throwFileSystemError("create", folder.pathOf(name), errno);

    auto output = std::make_unique<Output>();
    output->fd = FileDescriptor(fd);
    output->folder = &folder;
    output->name = name;
    try {
        check(avformat_alloc_output_context2(&output->format, nullptr, "ipod", nullptr));
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
        if (!buffer) throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        output->io = avio_alloc_context(buffer, kIOBufferBytes, 1, output.get(), nullptr,
                                        &Output::writePacket, &Output::seek);
        if (!output->io) {
            av_free(buffer);
            throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        }
        output->format->pb = output->io;
        output->format->flags |= AVFMT_FLAG_CUSTOM_IO;

        output->stream = avformat_new_stream(output->format, nullptr);
        if (!output->stream) throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        check(avcodec_parameters_from_context(output->stream->codecpar, encoder_->context.get()));
        output->stream->time_base = encoder_->context->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", kFragmentDuration, 0);
        int written = avformat_write_header(output->format, &options);
        av_dict_free(&options);
        output->check(written);
        output->flushToDisk();
    } catch (...) {
        output.reset();
        ::unlinkat(folder.fd(), name.c_str(), 0);  // ours: it was created exclusively above
        throw;
    }
    output_ = std::move(output);
}

namespace {

// Sends one frame (or, given none, the end of input) and writes every packet that comes out.
void encodeAndWrite(AVCodecContext* context, const AVFrame* frame, AVPacket* packet,
                    AVFormatContext* format, AVStream* stream,
                    const std::function<void(int)>& checkWrite) {
    check(avcodec_send_frame(context, frame));
    for (;;) {
        int result = avcodec_receive_packet(context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        check(result);
        av_packet_rescale_ts(packet, context->time_base, stream->time_base);
        packet->stream_index = stream->index;
        checkWrite(av_interleaved_write_frame(format, packet));
    }
}

}  // namespace

void AacFileWriter::write(std::span<const std::int16_t> interleaved) {
    if (!encoder_ || !output_) throw AudioFileError::ffmpeg(AVERROR(EINVAL));
    Encoder& e = *encoder_;
    std::size_t channels = e.pending.size();
    std::size_t frames = interleaved.size() / channels;
    e.framesWritten += frames;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            e.pending[c].push_back(float(interleaved[i * channels + c]) * kSampleScale);
        }
        if (e.pending[0].size() == kFrameSamples) encodePending();
    }
}

void AacFileWriter::encodePending() {
    Encoder& e = *encoder_;
    Output& o = *output_;
    AVFrame* frame = e.frame.get();
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = e.context->sample_rate;
    frame->nb_samples = int(e.pending[0].size());
    check(av_channel_layout_copy(&frame->ch_layout, &e.context->ch_layout));
    check(av_frame_get_buffer(frame, 0));
    for (std::size_t c = 0; c < e.pending.size(); ++c) {
        std::copy(e.pending[c].begin(), e.pending[c].end(),
                  reinterpret_cast<float*>(frame->extended_data[c]));
        e.pending[c].clear();
    }
    frame->pts = e.nextPts;
    e.nextPts += frame->nb_samples;
    encodeAndWrite(e.context.get(), frame, e.packet.get(), o.format, o.stream,
                   [&](int result) { o.check(result); });
    o.flushToDisk();
}

void AacFileWriter::finish() {
    if (!encoder_ || !output_) throw AudioFileError::ffmpeg(AVERROR(EINVAL));
    Output& o = *output_;
    // The native encoder takes a shorter last frame.
    if (!encoder_->pending[0].empty()) encodePending();
    encodeAndWrite(encoder_->context.get(), nullptr, encoder_->packet.get(), o.format, o.stream,
                   [&](int result) { o.check(result); });
    o.check(av_write_trailer(o.format));
    avio_flush(o.io);
    if (o.io->error < 0) throw o.errorFor(o.io->error);
    while (::fsync(o.fd.get()) != 0) {
        if (errno != EINTR) throw AudioFileError::posix(errno);
    }
    int fd = o.fd.release();
    if (::close(fd) != 0 && errno != EINTR) throw AudioFileError::posix(errno);
    // The new entry itself must be on disk before anyone is told the file is complete.
    try {
        o.folder->sync();
    } catch (const FileSystemError& error) {
        throw AudioFileError::posix(error.errorNumber());
    }
    rewritePlain(*o.folder, o.name);
    output_.reset();
}

// The fragments kept the take safe while it was recorded; the finished take is rewritten as a
// plain M4A, whose edit list hides the encoder's priming samples (fragments cannot carry one),
// so it is exactly as long as what was written. The rewrite goes to a new file that replaces
// the fragmented one only when complete and on disk; if anything of it fails, the fragmented
// file stays, whole and decodable.
void AacFileWriter::rewritePlain(const Folder& folder, const std::string& name) {
    const std::string plainName = plainRewriteName(name);
    AVFormatContext* rawInput = nullptr;
    if (avformat_open_input(&rawInput, folder.pathOf(name).c_str(), av_find_input_format("mov"),
                            nullptr) < 0)
        return;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        rawInput, [](AVFormatContext* context) { avformat_close_input(&context); });
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams != 1) return;
    const AVStream* source = input->streams[0];

    int fd = ::openat(folder.fd(), plainName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    try {
        Output plain;
        plain.fd = FileDescriptor(fd);
        plain.folder = &folder;
        plain.name = plainName;
        check(avformat_alloc_output_context2(&plain.format, nullptr, "ipod", nullptr));
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
        if (!buffer) throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        plain.io = avio_alloc_context(buffer, kIOBufferBytes, 1, &plain, nullptr,
                                      &Output::writePacket, &Output::seek);
        if (!plain.io) {
            av_free(buffer);
            throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        }
        plain.format->pb = plain.io;
        plain.format->flags |= AVFMT_FLAG_CUSTOM_IO;
        plain.stream = avformat_new_stream(plain.format, nullptr);
        if (!plain.stream) throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        check(avcodec_parameters_from_context(plain.stream->codecpar, encoder_->context.get()));
        plain.stream->time_base = encoder_->context->time_base;
        plain.check(avformat_write_header(plain.format, nullptr));

        // The fragments start at 0; the encoder's own timestamps start before it by the
        // priming, which is what lets the plain muxer write the edit list.
        const std::int64_t priming = encoder_->context->initial_padding;
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        if (!packet) throw AudioFileError::ffmpeg(AVERROR(ENOMEM));
        // The rewrite replaces the take, so it must hold all of it: every packet read back in
        // order, each one frame after the one before, up to the last sample written. A read
        // that fails or skips a fragment leaves the fragmented file as it is.
        const std::int64_t end = std::int64_t(encoder_->framesWritten);
        const std::int64_t frameSize = encoder_->context->frame_size;
        std::int64_t next = -priming;
        int read = 0;
        while ((read = av_read_frame(input.get(), packet.get())) >= 0) {
            av_packet_rescale_ts(packet.get(), source->time_base, plain.stream->time_base);
            packet->pts -= priming;
            packet->dts -= priming;
            if (packet->pts != next) throw AudioFileError::ffmpeg(AVERROR_INVALIDDATA);
            next = packet->pts + frameSize;
            // A fragment rounds the last frame up to a whole one; the take ends where its last
            // sample was written.
            if (packet->duration > 0 && packet->pts + packet->duration > end)
                packet->duration = std::max<std::int64_t>(end - packet->pts, 0);
            packet->stream_index = plain.stream->index;
            packet->pos = -1;
            plain.check(av_interleaved_write_frame(plain.format, packet.get()));
        }
        if (read != AVERROR_EOF) throw AudioFileError::ffmpeg(read);
        if (next < end) throw AudioFileError::ffmpeg(AVERROR_INVALIDDATA);
        plain.check(av_write_trailer(plain.format));
        avio_flush(plain.io);
        if (plain.io->error < 0) throw plain.errorFor(plain.io->error);
        while (::fsync(plain.fd.get()) != 0) {
            if (errno != EINTR) throw AudioFileError::posix(errno);
        }
        if (::renameat(folder.fd(), plainName.c_str(), folder.fd(), name.c_str()) != 0)
            throw AudioFileError::posix(errno);
        folder.sync();
    } catch (const std::exception&) {
        ::unlinkat(folder.fd(), plainName.c_str(), 0);
    }
}

void AacFileWriter::discard() {
    if (!output_) return;
    const Folder& folder = *output_->folder;
    std::string name = output_->name;
    output_.reset();
    ::unlinkat(folder.fd(), name.c_str(), 0);  // ours: created exclusively by create()
}

std::uint64_t AacFileWriter::framesWritten() const {
    return encoder_ ? encoder_->framesWritten : 0;
}

std::string AacFileWriter::plainRewriteName(const std::string& name) {
    return "." + name + ".plain";
}

}  // namespace velto
