/*
 * Performs one HTTPS request with libcurl and streams the reply to the caller's handlers. The
 * constructor makes an easy and a multi handle and sets the options; run then drives them in a
 * loop until the transfer ends, is cancelled or times out, and the destructor releases them.
 * During curl_multi_perform libcurl calls back into functions here, which reach the shared State
 * through their context pointer: header lines are gathered into a head for onHead, then body
 * pieces go to onBody. The callbacks record in State why they stopped, and run turns that into its
 * result or rethrows the handler's exception.
 */
#include "services/university/UniversityCurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace velto {

namespace {

using Clock = UniversityCurlTransfer::Clock;

// libcurl's process-wide set-up must happen once before any handle is made; a function-local
// static makes that once, also when the first requests start on several threads together.
void initialiseCurlOnce() {
    // The result is kept with the static, so after a failed set-up every later call throws as well
    // instead of going on without libcurl.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends a copy of the line. When libcurl cannot allocate, the old list is left intact and still
// owned by the Slist.
void append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    // For a non-empty list, grown is the same head pointer. Ownership must be released first, or
    // reset would free the list it has just been given.
    list.release();
    list.reset(grown);
}

void check(CURLcode code) {
    if (code != CURLE_OK)
        throw std::runtime_error(std::string("libcurl refused an option: ") +
                                 curl_easy_strerror(code));
}

}  // namespace

// Everything libcurl points at during the transfer. It lives on the heap at a fixed address and is
// freed only after the destructor has cleaned up the handles, so the body, header list and context
// pointers stay valid for as long as libcurl may use them.
struct UniversityCurlTransfer::State {
    Url address;  // kept alive: the easy handle reads this very parse
    std::string body;
    Slist headerLines;
    Slist connectTo;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    // Tells the destructor whether the easy handle must first be taken out of the multi handle; it
    // stays false if run was never called.
    bool easyInMulti = false;

    std::chrono::milliseconds idleTimeout;
    Clock::time_point deadline;
    // Moved forward by header lines, body pieces, changed byte counters and the finished TLS
    // handshake. The transfer times out once idleTimeout has passed since this moment.
    Clock::time_point lastActivity;
    bool connected = false;
    curl_off_t bytesDown = 0;
    curl_off_t bytesUp = 0;

    std::stop_token stop;
    HeadHandler onHead;
    BodyHandler onBody;
    Head head;
    // Set just before onHead is called. From then on header lines are ignored and body pieces are
    // let through.
    bool headDelivered = false;
    bool stoppedByHandler = false;
    // A handler that throws sets this and also causes stoppedByHandler, so run has to look at this
    // one first.
    std::exception_ptr handlerFailure;

    explicit State(const Url& url) : address(url) {}
};

namespace {

using State = UniversityCurlTransfer::State;

// Runs a handler under libcurl's callback; an exception is kept and rethrown once libcurl has
// returned, because it must not unwind through libcurl's C frames.
template <typename Handler, typename Argument>
bool callHandler(State& state, const Handler& handler, const Argument& argument) {
    try {
        // Serves both kinds of handler: takeHeaderLine needs the State as well, while onBody takes
        // only the bytes.
        if constexpr (std::is_invocable_v<Handler, State&, Argument>)
            return handler(state, argument);
        else
            return handler(argument);
    } catch (...) {
        state.handlerFailure = std::current_exception();
        return false;
    }
}

// Collects one line of a reply head; at the blank line that ends it, hands the head on.
// Returns false to stop the transfer.
bool takeHeaderLine(State& state, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    // The line end has been stripped, so an empty line marks the end of a head. This return also
    // guarantees that line.front() below has a character to read.
    if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status <= 199) {  // an interim reply; the real head follows
            state.head = {};
            return true;
        }
        // A length of -1 means that libcurl does not know the body's size, for instance when the
        // reply does not announce one.
        curl_off_t announced = -1;
        curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        state.head.statusCode = status;
        state.head.contentLength = announced;
        state.headDelivered = true;
        return state.onHead(state.head);
    }
    // A status line starts a new head, so fields gathered for an earlier one are dropped. The line
    // itself is not stored; the status is asked from libcurl at the blank line.
    if (line.starts_with("HTTP/")) {
        state.head = {};
    } else if ((line.front() == ' ' || line.front() == '\t') && !state.head.headers.empty()) {
        // A line that begins with a blank continues the previous field: its text is joined to that
        // value with a single space.
        state.head.headers.back().second += ' ';
        state.head.headers.back().second += trimBlanks(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        state.head.headers.emplace_back(std::string(trimBlanks(line.substr(0, colon))),
                                        std::string(trimBlanks(line.substr(colon + 1))));
    }
    return true;
}

std::size_t receiveHeaderLine(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& state = *static_cast<State*>(context);
    std::size_t length = size * count;
    state.lastActivity = Clock::now();
    if (state.headDelivered) return length;  // trailers of a chunked body: not looked at
    if (!callHandler(state, takeHeaderLine, std::string_view(buffer, length))) {
        state.stoppedByHandler = true;
        return 0;  // any count other than `length` stops the transfer
    }
    return length;
}

std::size_t receiveBodyPiece(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& state = *static_cast<State*>(context);
    std::size_t length = size * count;
    state.lastActivity = Clock::now();
    // A piece that arrives before a head was delivered stops the transfer too, so onBody never
    // runs ahead of onHead.
    if (!state.headDelivered ||
        !callHandler(state, state.onBody, std::string_view(buffer, length))) {
        state.stoppedByHandler = true;
        // libcurl stops only when the returned count differs from the length it passed, and for an
        // empty piece 0 would mean success.
        return length == 0 ? 1 : 0;
    }
    return length;
}

int reportProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t,
                   curl_off_t uploaded) {
    auto& state = *static_cast<State*>(context);
    if (state.stop.stop_requested()) return 1;  // aborts the transfer at once
    // libcurl calls this function even when nothing moves, so only a changed counter counts as
    // activity, not the call itself.
    if (downloaded != state.bytesDown || uploaded != state.bytesUp) {
        state.bytesDown = downloaded;
        state.bytesUp = uploaded;
        state.lastActivity = Clock::now();
    }
    // The handshake time stays 0 until TLS is set up. Its completion counts as activity once,
    // which gives the server a full idle period to begin its reply.
    if (!state.connected) {
        curl_off_t handshakeDone = 0;
        curl_easy_getinfo(state.easy, CURLINFO_APPCONNECT_TIME_T, &handshakeDone);
        if (handshakeDone > 0) {
            state.connected = true;
            state.lastActivity = Clock::now();
        }
    }
    return 0;
}

// Rounds up and never returns less than 1: 0.2 ms becomes 1, 1500.2 ms becomes 1501, and a time
// already past becomes 1. The lower bound matters because libcurl reads a time-out of 0 as no
// limit.
long milliseconds(Clock::duration duration) {
    auto count = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return long(std::max<decltype(count)>(count, 1));
}

void applyMethodAndBody(State& state, const UniversityHTTPRequest& request) {
    CURL* easy = state.easy;
    // CURLOPT_POSTFIELDS keeps the pointer and does not copy the bytes, so the body needs a copy
    // that lives as long as the handle.
    state.body = request.body;
    if (request.method == "GET") {
        check(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    } else if (request.method == "HEAD") {
        check(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
    } else {
        // A POST always states its size, even for an empty body. Other methods, such as DELETE,
        // get body options only when there is something to send.
        if (request.method == "POST" || !state.body.empty()) {
            // With the size given, libcurl does not measure the body as a C string, so a zero byte
            // inside it does not cut it short.
            check(
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(state.body.size())));
            check(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, state.body.data()));
        }
        // Setting the post fields makes the request a POST; the custom name replaces only the
        // method word, so a PUT with a body is still sent the same way.
        if (request.method != "POST")
            check(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
}

void applyHeaders(State& state, const UniversityHTTPRequest& request) {
    // No "Expect: 100-continue" round trip, and no form content type the caller did not set.
    append(state.headerLines, "Expect:");
    // A name with a colon and no value tells libcurl to leave out a field it would add itself,
    // here the form type that comes with post fields.
    if (!request.value("Content-Type")) append(state.headerLines, "Content-Type:");
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a field with an empty value.
        append(state.headerLines, value.empty() ? name + ";" : name + ": " + value);
    }
    // libcurl keeps the list pointer without copying the list, so it is set once all lines are in
    // and stays owned by State.
    check(curl_easy_setopt(state.easy, CURLOPT_HTTPHEADER, state.headerLines.get()));
}

void applyTestRoute(State& state, const UniversityHTTPTestRoute& route) {
    for (const std::string& entry : route.connectTo) append(state.connectTo, entry);
    if (state.connectTo)
        check(curl_easy_setopt(state.easy, CURLOPT_CONNECT_TO, state.connectTo.get()));
    if (!route.certificateAuthoritiesPEM.empty()) {
        // CURL_BLOB_COPY makes libcurl take its own copy, so this local blob and the route may go
        // away afterwards.
        curl_blob blob{const_cast<char*>(route.certificateAuthoritiesPEM.data()),
                       route.certificateAuthoritiesPEM.size(), CURL_BLOB_COPY};
        check(curl_easy_setopt(state.easy, CURLOPT_CAINFO_BLOB, &blob));
    }
}

// The options that make every hop the same hardened request: https only, verified
// certificates and host names, no proxy from the environment, no automatic redirect, no
// cookies, no stored credentials, no reuse of anything.
void applyHardenedOptions(State& state) {
    CURL* easy = state.easy;
    check(curl_easy_setopt(easy, CURLOPT_CURLU, state.address.curlHandle()));
    check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
    check(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    // Keeps libcurl from using signals for time-outs, which a program with several threads needs.
    check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // This sets the lowest accepted version; newer TLS versions can still be negotiated.
    check(curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)));
    check(curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L));
    check(curl_easy_setopt(easy, CURLOPT_NETRC, long(CURL_NETRC_IGNORED)));
    check(curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L));
    // The two options cover both directions: this one closes the connection after use, the next
    // one refuses to take an existing one.
    check(curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
    check(curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L));
    check(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(state.idleTimeout.count())));
    check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(state.deadline - Clock::now())));
    check(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeaderLine));
    check(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state));
    check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBodyPiece));
    check(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state));
    // Progress calls are off by default. Without this line reportProgress would never run, and
    // neither its stop check nor its handshake check would take effect.
    check(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    check(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress));
    check(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state));
}

}  // namespace

UniversityCurlTransfer::UniversityCurlTransfer(const UniversityHTTPConfiguration& configuration,
                                               const Url& address,
                                               const UniversityHTTPRequest& request,
                                               std::chrono::milliseconds idleTimeout,
                                               Clock::time_point deadline)
    : state_(std::make_unique<State>(address)) {
    initialiseCurlOnce();
    state_->idleTimeout = idleTimeout;
    state_->deadline = deadline;
    state_->easy = curl_easy_init();
    state_->multi = curl_multi_init();
    // Either handle may have been made without the other, so each is freed on its own. The
    // destructor does not run when a constructor throws.
    if (!state_->easy || !state_->multi) {
        if (state_->easy) curl_easy_cleanup(state_->easy);
        if (state_->multi) curl_multi_cleanup(state_->multi);
        throw std::bad_alloc();
    }
    try {
        applyHardenedOptions(*state_);
        applyMethodAndBody(*state_, request);
        applyHeaders(*state_, request);
        if (configuration.testRoute) applyTestRoute(*state_, *configuration.testRoute);
    } catch (...) {
        curl_easy_cleanup(state_->easy);
        curl_multi_cleanup(state_->multi);
        throw;
    }
}

UniversityCurlTransfer::~UniversityCurlTransfer() {
    // Removing the handle ends its transfer and closes its connection; nothing outlives it.
    if (state_->easyInMulti) curl_multi_remove_handle(state_->multi, state_->easy);
    // The easy handle goes before the multi handle, after its removal above. The lists and the
    // body are freed later still, with State.
    curl_easy_cleanup(state_->easy);
    curl_multi_cleanup(state_->multi);
}

// Meant for one call per transfer: the easy handle stays in the multi handle afterwards, so adding
// it again fails. Handlers run on the calling thread, inside curl_multi_perform, and an exception
// from one of them leaves through here.
UniversityCurlTransfer::End UniversityCurlTransfer::run(std::stop_token stop, HeadHandler onHead,
                                                        BodyHandler onBody) {
    State& state = *state_;
    state.stop = stop;
    state.onHead = std::move(onHead);
    state.onBody = std::move(onBody);
    state.lastActivity = Clock::now();
    if (curl_multi_add_handle(state.multi, state.easy) != CURLM_OK) throw std::bad_alloc();
    state.easyInMulti = true;

    // A stop request wakes the wait below at once instead of at its next time-out.
    CURLM* multi = state.multi;
    // curl_multi_wakeup may be called from another thread. The callback object is destroyed when
    // run returns, so it cannot touch the multi handle after the destructor has freed it.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    for (;;) {
        if (stop.stop_requested()) return {End::Kind::cancelled, 0};
        int running = 0;
        // A failure of the multi handle itself has no transfer code, so it is reported as
        // CURLE_OUT_OF_MEMORY whatever its cause.
        if (curl_multi_perform(state.multi, &running) != CURLM_OK)
            return {End::Kind::failed, long(CURLE_OUT_OF_MEMORY)};
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(state.multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURLcode result = message->data.result;
            // The order of these checks matters: a throwing handler also sets stoppedByHandler,
            // and libcurl reports both cases as an ordinary error code, so the recorded reasons
            // come before the result.
            if (state.handlerFailure) std::rethrow_exception(state.handlerFailure);
            if (state.stoppedByHandler) return {End::Kind::stoppedByHandler, 0};
            // reportProgress aborts with this code on a stop request, so it is a cancellation and
            // not a failure.
            if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested())
                return {End::Kind::cancelled, 0};
            if (result == CURLE_OK) return {End::Kind::finished, 0};
            return {End::Kind::failed, long(result)};
        }
        auto now = Clock::now();
        // The earlier limit wins. With the last activity at 12 s, an idle time-out of 30 s and a
        // deadline at 40 s, the transfer ends at 40 s, not at 42 s.
        auto end = std::min(state.lastActivity + state.idleTimeout, state.deadline);
        if (now >= end) return {End::Kind::failed, long(CURLE_OPERATION_TIMEDOUT)};
        // Waits at most one second, and less when the limit is nearer, so the time checks run
        // again even if no socket becomes ready.
        long wait = std::min(milliseconds(end - now), 1000L);
        curl_multi_poll(state.multi, nullptr, 0, int(wait), nullptr);
    }
}

}  // namespace velto
