#include "Velto_Desktop/lectures/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>

#include "services/playback/AudioDecoder.h"

namespace velto {

namespace {

// The decoder as the sequential device the sink pulls from. A read of 0 bytes tells the sink
// that the audio has ended: it then goes idle.
class DecoderDevice : public QIODevice {
  public:
    explicit DecoderDevice(AudioDecoder& decoder) : decoder_(decoder) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        return qint64(decoder_.read(data, std::size_t(std::max<qint64>(maxSize, 0))));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    AudioDecoder& decoder_;
};

QAudioFormat formatOf(const PcmFormat& pcm) {
    QAudioFormat format;
    format.setSampleRate(pcm.sampleRate);
    format.setChannelCount(pcm.channelCount);
    format.setSampleFormat(pcm.sample == PcmFormat::Sample::float32 ? QAudioFormat::Float
                                                                    : QAudioFormat::Int16);
    return format;
}

// 16-bit at the audio's own rate, in mono or stereo, which every sound server takes; else what
// the device prefers (in one of the two sample types the decoder writes).
PcmFormat chooseFormat(const QAudioDevice& device, const AudioDecoder& decoder) {
    PcmFormat wanted{.sampleRate = decoder.sourceSampleRate(),
                     .channelCount = std::min(decoder.sourceChannelCount(), 2),
                     .sample = PcmFormat::Sample::int16};
    if (device.isNull() || device.isFormatSupported(formatOf(wanted))) return wanted;
    QAudioFormat preferred = device.preferredFormat();
    return {.sampleRate = preferred.sampleRate(),
            .channelCount = std::clamp(preferred.channelCount(), 1, 2),
            .sample = preferred.sampleFormat() == QAudioFormat::Float ? PcmFormat::Sample::float32
                                                                      : PcmFormat::Sample::int16};
}

}  // namespace

struct QtAudioOutput::Sink {
    AudioDecoder& decoder;
    DecoderDevice device;
    std::unique_ptr<QAudioSink> sink;
    // Between a start and a stop: the sink's processed time counts for this run. A stopped
    // sink keeps reporting its last run's time until it starts again.
    bool running = false;

    explicit Sink(AudioDecoder& decoder) : decoder(decoder), device(decoder) {
        QAudioDevice output = QMediaDevices::defaultAudioOutput();
        PcmFormat format = chooseFormat(output, decoder);
        decoder.setOutputFormat(format);
        sink = std::make_unique<QAudioSink>(output, formatOf(format));
    }
};

QtAudioOutput::QtAudioOutput(AudioDecoder& decoder) : sink_(std::make_unique<Sink>(decoder)) {}

QtAudioOutput::~QtAudioOutput() {
    sink_->sink->stop();
}

AudioOutputFactory QtAudioOutput::factory() {
    return [](AudioDecoder& decoder) -> std::unique_ptr<AudioOutput> {
        return std::make_unique<QtAudioOutput>(decoder);
    };
}

bool QtAudioOutput::start() {
    QAudioSink& sink = *sink_->sink;
    switch (sink.state()) {
        case QAudio::ActiveState:
            return true;
        case QAudio::SuspendedState:
            sink.resume();
            break;
        case QAudio::IdleState:
        case QAudio::StoppedState:
            sink.start(&sink_->device);
            break;
    }
    bool started = sink.state() == QAudio::ActiveState && sink.error() == QAudio::NoError;
    sink_->running = sink_->running || started;
    return started;
}

void QtAudioOutput::pause() {
    if (sink_->sink->state() == QAudio::ActiveState) sink_->sink->suspend();
}

void QtAudioOutput::stop() {
    sink_->sink->stop();
    sink_->running = false;
}

bool QtAudioOutput::isPlaying() const {
    return sink_->sink->state() == QAudio::ActiveState;
}

// Idle in pull mode means the decoder gave nothing more; it does so only at the end.
bool QtAudioOutput::hasFinished() const {
    return sink_->sink->state() == QAudio::IdleState && sink_->decoder.atEnd();
}

double QtAudioOutput::playedSeconds() const {
    if (!sink_->running) return 0;
    return double(sink_->sink->processedUSecs()) / 1'000'000.0;
}

}  // namespace velto
