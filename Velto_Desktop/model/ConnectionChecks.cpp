// Connection checks: one small live request per source that proves its credential works, and
// the outcome kept in memory per source.

#include <utility>

#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkTicket.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {
namespace {

constexpr std::string_view kUnexpectedReply =
    "Google returned an unexpected response to the connection check.";

// What a Google probe asks for, and what its reply must hold.
struct Probe {
    std::string_view host;
    std::string_view path;
    std::string_view field;  // the one field asked for
    std::string_view kind;   // the expected "kind"; empty for Gmail, which answers historyId
};

Probe probeOf(GoogleUniversityKind kind) {
    switch (kind) {
        case GoogleUniversityKind::drive:
            return {GoogleUniversityClient::driveHost, "/drive/v3/about", "kind", "drive#about"};
        case GoogleUniversityKind::gmail:
            return {GoogleUniversityClient::mailHost, "/gmail/v1/users/me/profile", "historyId",
                    ""};
        case GoogleUniversityKind::calendar:
            return {GoogleUniversityClient::calendarHost, "/calendar/v3/calendars/primary", "kind",
                    "calendar#calendar"};
    }
    return {};
}

}  // namespace

MainTask<void> UniversityCredentials::checkConnection(
    UniversitySource source, std::optional<std::string> candidateCanvasToken, UniversityHTTP http) {
    WorkTicket<UniversitySource> check(checks_, source);
    if (source == UniversitySource::campus) co_return;  // nothing to connect
    const std::stop_token stop = co_await taskStopToken();
    try {
        if (source == UniversitySource::canvas) {
            co_await checkCanvas(candidateCanvasToken, std::move(http), check.ticket());
        } else {
            co_await checkGoogle(*googleKind(source), std::move(http), check.ticket());
        }
    } catch (...) {
        // Only the current check of a stored credential may record its failure: a replaced or
        // cancelled check says nothing about the credential, and a typed token that fails is
        // simply not saved.
        auto current = checks_.find(source);
        bool stillCurrent = current != checks_.end() && current->second == check.ticket();
        if (stillCurrent && !stop.stop_requested() && !candidateCanvasToken)
            checkResults_.insert_or_assign(source, UniversityConnectionStatus::checkFailed());
        throw;
    }
}

MainTask<void> UniversityCredentials::checkCanvas(std::optional<std::string> candidate,
                                                  UniversityHTTP http, Uuid ticket) {
    const std::string token =
        trimWhitespace(candidate ? validatedCanvasToken(*candidate) : canvasToken());
    auto probe = [token, http](std::stop_token stop) {
        ZanticCanvasClient(token, http).courses(std::nullopt, stop);
    };
    co_await onWorker(probe);
    requireCurrentCheck(UniversitySource::canvas, ticket);
    // A typed token is stored only now that Canvas accepted it.
    if (candidate) saveCanvasToken(token);
    checkResults_.insert_or_assign(UniversitySource::canvas,
                                   UniversityConnectionStatus::verified(environment_->now()));
}

MainTask<void> UniversityCredentials::checkGoogle(GoogleUniversityKind kind, UniversityHTTP http,
                                                  Uuid ticket) {
    const UniversitySource source = universitySource(kind);
    GoogleDesktopGrant grant = co_await googleGrant(kind);
    requireCurrentCheck(source, ticket);
    auto probe = [kind, token = grant.accessToken.str(), http](std::stop_token stop) {
        checkGoogleAPI(kind, token, http, stop);
    };
    co_await onWorker(probe);
    requireCurrentCheck(source, ticket);
    checkResults_.insert_or_assign(source,
                                   UniversityConnectionStatus::verified(environment_->now()));
}

void UniversityCredentials::requireCurrentCheck(UniversitySource source, const Uuid& ticket) const {
    auto found = checks_.find(source);
    if (found == checks_.end() || found->second != ticket)
        throw UniversityCredentialError(UniversityCredentialError::Kind::changed);
}

void UniversityCredentials::checkGoogleAPI(GoogleUniversityKind kind, const std::string& token,
                                           const UniversityHTTP& http, std::stop_token stop) {
    const Probe probe = probeOf(kind);
    const std::string host(probe.host);
    auto address = Url::build("https", host, probe.path, {{"fields", std::string(probe.field)}});
    if (!address) throw UniversityServiceError::message(std::string(kUnexpectedReply));
    UniversityHTTPResult reply =
        http.get(address->webAddress(), token, {host}, kProbeReplyLimit, std::move(stop));

    // Decoding errors of the reply pass on as they are.
    JsonDocument document(std::string_view(reply.body));
    JsonObject fields = document.root().object();
    std::optional<std::string> value = fields.optional<std::string>(probe.field);
    bool expected = probe.kind.empty() ? value && !value->empty() : value == probe.kind;
    if (!expected) throw UniversityServiceError::message(std::string(kUnexpectedReply));
}

}  // namespace velto
