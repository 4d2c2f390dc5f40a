/*
 * Records from one PulseAudio source through a stream on a shared connection. The constructor sets
 * up the callbacks, connects the stream paused and waits for onState() to report the outcome;
 * start() then unpauses it, and onReadable() passes the samples on from the event thread. Two
 * locks are in play: the loop's lock covers the PulseAudio objects, while `mutex` and `changed`
 * carry the state to the waiting constructor. Stopping and destroying both end in disconnect().
 */
#include "platform/audio/SoundRecordStream.h"

#include <atomic>
#include <vector>

#include "platform/audio/SoundServerInternals.h"

namespace velto {

struct SoundRecordStream::Internals {
    SoundServerConnection::Internals& server;
    Callbacks callbacks;
    // The fields below are touched with the loop's lock held, except where noted.
    pa_stream* stream = nullptr;
    bool failureReported = false;
    // Kept between holes so that its memory is reused; the span passed to the callback is valid
    // only during that call.
    std::vector<std::int16_t> silence;
    std::atomic<bool> ready = false;  // read without the lock

    std::mutex mutex;
    std::condition_variable changed;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;  // guarded by `mutex`
    int error = PA_OK;                                // guarded by `mutex`

    explicit Internals(SoundServerConnection::Internals& server) : server(server) {}
    ~Internals() { disconnect(); }

    // Can run repeatedly: once `stream` is null it only clears `ready`. Event callbacks run with
    // the loop's lock held, so taking the lock waits for a running one to end. The callbacks are
    // removed before disconnecting, so a deliberate stop is not reported as a failure and nothing
    // reaches this object afterwards.
    void disconnect() {
        SoundServerConnection::Internals::Lock lock(server.loop);
        ready = false;
        if (!stream) return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    static void onState(pa_stream* stream, void* userdata) {
        auto& self = *static_cast<Internals*>(userdata);
        pa_stream_state_t state = pa_stream_get_state(stream);
        int error = pa_context_errno(pa_stream_get_context(stream));
        // Swaps in the new readiness and keeps the old one: a stream that goes from ready to
        // failed yields true here, one that never became ready yields false.
        bool wasReady = self.ready.exchange(state == PA_STREAM_READY);
        {
            // `ready` is set before a waiting constructor can see the new state.
            std::lock_guard guard(self.mutex);
            self.state = state;
            self.error = error;
        }
        self.changed.notify_all();
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
        // A failure before the stream was ready is reported by the constructor's exception
        // instead, so it must not reach the callback as well.
        if (!wasReady || self.failureReported || !self.callbacks.failed) return;
        self.failureReported = true;
        // With the stream pinned to its source, the server kills it when the source goes.
        bool removed = error == PA_ERR_KILLED || error == PA_ERR_NOENTITY;
        self.callbacks.failed(removed ? SoundStreamFailure::sourceRemoved
                                      : SoundStreamFailure::serverFailed);
    }

    static void onReadable(pa_stream* stream, std::size_t, void* userdata) {
        auto& self = *static_cast<Internals*>(userdata);
        // Empties the whole queue, as several fragments may be waiting. On error the readable size
        // is the largest size_t, which passes this test; the failing peek then ends the loop.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            // Samples are 16-bit mono, so 960 bytes are 480 samples, or 480 zeros when the server
            // reports a hole.
            std::size_t count = bytes / sizeof(std::int16_t);
            if (data) {
                self.callbacks.samples({static_cast<const std::int16_t*>(data), count});
            } else {
                self.silence.assign(count, 0);  // a hole: the same length of silence
                self.callbacks.samples(self.silence);
            }
            // Moves on to the next fragment. Holes must be dropped too, or the next peek would
            // return the same one again; only an empty peek, which returned above, has nothing to
            // drop.
            pa_stream_drop(stream);
        }
    }
};

namespace {

struct CorkReply : SoundServerReply {};

void onCorked(pa_stream*, int success, void* userdata) {
    static_cast<CorkReply*>(userdata)->finish(success != 0);
}

}  // namespace

SoundRecordStream::SoundRecordStream(SoundServerConnection& connection,
                                     const std::string& sourceName, int sampleRate,
                                     std::chrono::milliseconds fragment, Callbacks callbacks,
                                     std::chrono::milliseconds timeout)
    : internals_(std::make_unique<Internals>(connection.internals())) {
    // `internals_` is already complete here, so any exception thrown below still runs its
    // destructor, which disconnects and releases a stream created so far.
    Internals& in = *internals_;
    SoundServerConnection::Internals& server = in.server;
    in.callbacks = std::move(callbacks);
    if (server.currentState() != SoundServerState::ready) {
        throw SoundServerError("The sound server is not connected");
    }
    {
        SoundServerConnection::Internals::Lock lock(server.loop);
        pa_sample_spec spec{
            .format = PA_SAMPLE_S16LE, .rate = std::uint32_t(sampleRate), .channels = 1};
        in.stream = pa_stream_new(server.context, "Lecture recording", &spec, nullptr);
        if (!in.stream) throw SoundServerError(server.lastErrorText());
        // Set before connecting, so that no state change is missed.
        pa_stream_set_state_callback(in.stream, &Internals::onState, &in);
        pa_stream_set_read_callback(in.stream, &Internals::onReadable, &in);

        // All bits set leaves a value to the server. Of the fields left so, only `maxlength`
        // matters for recording; the other three concern playback.
        auto unset = std::uint32_t(-1);
        auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(fragment);
        // The fragment's duration becomes bytes in the stream's format: 20 ms at 48000 Hz is 960
        // samples, so 1920 bytes.
        pa_buffer_attr buffer{
            .maxlength = unset,
            .tlength = unset,
            .prebuf = unset,
            .minreq = unset,
            .fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(microseconds.count()), &spec))};
        // Paused until start(); pinned to this source; fragments of the size asked for.
        auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                       PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(in.stream, sourceName.c_str(), &buffer, flags) < 0) {
            throw SoundServerError(server.lastErrorText());
        }
    }
    // The loop's lock has been released by now. Waiting with it held would block the event thread,
    // and onState() could not run to end the wait.
    std::unique_lock guard(in.mutex);
    bool settled = in.changed.wait_for(guard, timeout, [&] {
        return in.state == PA_STREAM_READY || in.state == PA_STREAM_FAILED ||
               in.state == PA_STREAM_TERMINATED;
    });
    if (!settled) throw SoundServerError("The sound server did not open the stream in time");
    if (in.state != PA_STREAM_READY) throw SoundServerError(pa_strerror(in.error));
}

SoundRecordStream::~SoundRecordStream() = default;

void SoundRecordStream::start(std::chrono::milliseconds timeout) {
    Internals& in = *internals_;
    CorkReply reply;
    bool started = reply.run(in.server, timeout, [&]() -> pa_operation* {
        // After stop() there is no stream left to unpause.
        if (!in.stream) return nullptr;
        return pa_stream_cork(in.stream, 0, &onCorked, &reply);
    });
    if (!started) throw SoundServerError("The sound server did not start the stream");
}

void SoundRecordStream::stop() {
    internals_->disconnect();
}

bool SoundRecordStream::isReady() const {
    // Atomic, so any thread can ask without waiting for the event loop.
    return internals_->ready;
}

}  // namespace velto
