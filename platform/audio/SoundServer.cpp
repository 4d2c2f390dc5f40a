/*
 * Keeps a connection to the PulseAudio server and answers questions about its sources. The
 * constructor starts an event thread and returns without waiting; onContextState() later feeds
 * setState(), which wakes waitUntilReady() and tells the owner's callback. Queries need the ready
 * state: each passes a reply object to a PulseAudio callback, which fills it on the event thread
 * and finishes it. connect() combines construction and waiting, and throws if the server does not
 * become ready.
 */
#include "platform/audio/SoundServer.h"

#include "platform/audio/SoundServerInternals.h"

namespace velto {

namespace {

constexpr const char* kClientName = "Velto";

// Repeating the current state does nothing, so a failure noticed in two places is announced once.
// The callback runs after the mutex is released, so it may take that mutex itself. It is called on
// whichever thread reports the change: the event thread, or the constructing thread for an early
// failure.
void setState(SoundServerConnection::Internals& internals, SoundServerState state) {
    {
        std::lock_guard guard(internals.mutex);
        if (internals.state == state) return;
        internals.state = state;
    }
    internals.changed.notify_all();
    if (internals.stateChanged) internals.stateChanged(state);
}

void onContextState(pa_context* context, void* userdata) {
    auto& internals = *static_cast<SoundServerConnection::Internals*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            setState(internals, SoundServerState::ready);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            setState(internals, SoundServerState::failed);
            break;
        // The steps between connecting and ready are not passed on; the state stays as it was.
        default:
            break;
    }
}

struct SourceList : SoundServerReply {
    std::vector<SoundSource> sources;
};

void onSourceInfo(pa_context*, const pa_source_info* info, int endOfList, void* userdata) {
    auto& list = *static_cast<SourceList*>(userdata);
    // PulseAudio calls this once per source with 0, then a last time without a source: positive
    // after a complete list, negative on an error. So 3 sources make 4 calls, and `info` must not
    // be read in the last.
    if (endOfList != 0) {
        list.finish(endOfList > 0);
        return;
    }
    // The strings are copied because `info` is valid only during this call. A source without
    // ports, or whose port's availability is unknown, counts as available; only a definite "no"
    // excludes it.
    list.sources.push_back(SoundSource{
        .index = info->index,
        .name = info->name ? info->name : "",
        .description = info->description ? info->description : "",
        .isMonitor = info->monitor_of_sink != PA_INVALID_INDEX,
        .isAvailable = !info->active_port || info->active_port->available != PA_PORT_AVAILABLE_NO,
    });
}

struct DefaultSource : SoundServerReply {
    std::optional<std::string> name;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto& reply = *static_cast<DefaultSource*>(userdata);
    // A server without a default source has still answered: the reply succeeds and the name stays
    // empty. Only a null `info` is a failure.
    if (info && info->default_source_name && *info->default_source_name) {
        reply.name = info->default_source_name;
    }
    reply.finish(info != nullptr);
}

}  // namespace

SoundServerConnection::SoundServerConnection(std::function<void(SoundServerState)> stateChanged)
    : internals_(std::make_unique<Internals>()) {
    Internals& in = *internals_;
    in.stateChanged = std::move(stateChanged);
    in.loop = pa_threaded_mainloop_new();
    if (!in.loop) {
        // The object stays usable after a failure here: the state tells callers, and the
        // destructor copes with a missing loop or context.
        setState(in, SoundServerState::failed);
        return;
    }
    in.context = pa_context_new(pa_threaded_mainloop_get_api(in.loop), kClientName);
    if (!in.context) {
        setState(in, SoundServerState::failed);
        return;
    }
    // Installed before connecting, so no change is missed. The loop's lock is not needed yet, as
    // the event thread starts only with the last call below.
    pa_context_set_state_callback(in.context, &onContextState, &in);
    // Never start a server of our own: without one, the answer is "not there".
    if (pa_context_connect(in.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(in.loop) < 0) {
        setState(in, SoundServerState::failed);
    }
}

SoundServerConnection::~SoundServerConnection() {
    Internals& in = *internals_;
    if (!in.loop) return;
    {
        Internals::Lock lock(in.loop);
        if (in.context) {
            // Removed first, so that disconnecting is not announced as a failed connection.
            pa_context_set_state_callback(in.context, nullptr, nullptr);
            pa_context_disconnect(in.context);
            pa_context_unref(in.context);
        }
    }
    // Must come after the lock is released: stopping waits for the event thread to end, and that
    // thread needs the lock to get there.
    pa_threaded_mainloop_stop(in.loop);
    pa_threaded_mainloop_free(in.loop);
}

std::unique_ptr<SoundServerConnection> SoundServerConnection::connect(
    std::chrono::milliseconds timeout) {
    auto connection = std::make_unique<SoundServerConnection>();
    if (!connection->waitUntilReady(timeout)) {
        Internals& in = connection->internals();
        std::string reason = "The sound server did not answer in time";
        // Only a failed context has an error to quote; after a timeout it is still connecting and
        // the general message stands. The lock's scope ends before the throw, because unwinding
        // destroys the connection, and its destructor takes the same lock.
        if (in.currentState() == SoundServerState::failed && in.context) {
            Internals::Lock lock(in.loop);
            reason = in.lastErrorText();
        }
        throw SoundServerError(reason);
    }
    return connection;
}

SoundServerState SoundServerConnection::state() const {
    return internals_->currentState();
}

bool SoundServerConnection::waitUntilReady(std::chrono::milliseconds timeout) {
    Internals& in = *internals_;
    std::unique_lock guard(in.mutex);
    // The condition is tested before sleeping, so a state already settled returns at once. A
    // timeout leaves the state at connecting, which the next line turns into false.
    in.changed.wait_for(guard, timeout, [&] { return in.state != SoundServerState::connecting; });
    return in.state == SoundServerState::ready;
}

std::vector<SoundSource> SoundServerConnection::sources(std::chrono::milliseconds timeout) {
    Internals& in = *internals_;
    if (in.currentState() != SoundServerState::ready) {
        throw SoundServerError("The sound server is not connected");
    }
    SourceList list;
    bool answered = list.run(in, timeout, [&] {
        return pa_context_get_source_info_list(in.context, &onSourceInfo, &list);
    });
    if (!answered) throw SoundServerError("The sound server did not list its sources");
    // A member of a local is not moved implicitly, so without std::move the whole list would be
    // copied.
    return std::move(list.sources);
}

std::optional<std::string> SoundServerConnection::defaultSourceName(
    std::chrono::milliseconds timeout) {
    Internals& in = *internals_;
    if (in.currentState() != SoundServerState::ready) {
        throw SoundServerError("The sound server is not connected");
    }
    DefaultSource reply;
    bool answered = reply.run(
        in, timeout, [&] { return pa_context_get_server_info(in.context, &onServerInfo, &reply); });
    if (!answered) throw SoundServerError("The sound server did not describe itself");
    // None here means that the server answered but named no default source; a missing answer has
    // thrown above.
    return reply.name;
}

}  // namespace velto
