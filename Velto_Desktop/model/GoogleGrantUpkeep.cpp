// The Google half of the credential store: signing a service in through the browser, keeping
// its grant fresh, Drive folder permission, and disconnecting.
//
// Every step that waits (the browser, Google's token endpoint, the Drive account question)
// lets other work run on the main thread, which may start another sign-in, choose another
// client or refresh the same grant. So before storing anything each operation checks that
// its ticket, the client and the stored grant are still the ones it started from, and fails
// with `changed` otherwise.

#include <set>
#include <utility>

#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkTicket.h"
#include "platform/Json.h"
#include "platform/Url.h"
#include "services/google/GoogleDesktopOAuth.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace {

using Kind = UniversityCredentialError::Kind;

constexpr std::string_view kScopeRoot = "https://www.googleapis.com/auth/";
constexpr std::string_view kUnconfirmedAccount =
    "Google Drive could not confirm which account is connected.";

// The Drive account question's reply: user.permissionId, other members ignored.
std::string permissionID(std::string_view reply) {
    try {
        JsonDocument document(reply);
        std::string id = document.root().object().requiredWith("user", [](const JsonValue& user) {
            return user.object().required<std::string>("permissionId");
        });
        if (!id.empty()) return id;
    } catch (const JsonDecodeError&) {
    }
    throw UniversityServiceError::message(std::string(kUnconfirmedAccount));
}

bool sameClient(const GoogleDesktopClient& a, const GoogleDesktopClient& b) {
    return a.client_id.str() == b.client_id.str() &&
           a.client_secret.has_value() == b.client_secret.has_value() &&
           (!a.client_secret || a.client_secret->str() == b.client_secret->str());
}

}  // namespace

std::string_view UniversityCredentials::accountName(GoogleUniversityKind kind) {
    return displayName(universitySource(kind));
}

std::string UniversityCredentials::readOnlyScope(GoogleUniversityKind kind) {
    switch (kind) {
        case GoogleUniversityKind::drive:
            return std::string(kScopeRoot) + "drive.readonly";
        case GoogleUniversityKind::gmail:
            return std::string(kScopeRoot) + "gmail.readonly";
        case GoogleUniversityKind::calendar:
            return std::string(kScopeRoot) + "calendar.readonly";
    }
    return {};
}

// ---- State read from the keyring ----

bool UniversityCredentials::isGoogleConnected(GoogleUniversityKind kind) {
    const std::string_view account = accountName(kind);
    if (!contains(kClientAccount) || !contains(account)) return false;
    return readGrant(account, client().client_id).has_value();
}

bool UniversityCredentials::canCreateDriveFolders() {
    if (!contains(kClientAccount)) return false;
    std::optional<StoredGrant> stored =
        readGrant(accountName(GoogleUniversityKind::drive), client().client_id);
    const auto& scopes = stored ? stored->grant.scopes : std::nullopt;
    return scopes && scopes->contains(Text(kDriveFileScope));
}

void UniversityCredentials::disconnectGoogle(GoogleUniversityKind kind) {
    const std::string account(accountName(kind));
    deleteItem(account);
    pending_.erase(account);
    clearGoogleCheck(kind);
}

void UniversityCredentials::requireCurrentAttempt(const std::string& account, const Uuid& ticket,
                                                  const GoogleDesktopClient& client) {
    auto found = pending_.find(account);
    bool current =
        found != pending_.end() && found->second == ticket && sameClient(this->client(), client);
    if (!current) throw UniversityCredentialError(Kind::changed);
}

// ---- The current grant ----

MainTask<GoogleDesktopGrant> UniversityCredentials::googleGrant(GoogleUniversityKind kind) {
    GoogleDesktopClient client = this->client();
    std::optional<StoredGrant> stored = readGrant(accountName(kind), client.client_id);
    if (!stored) throw UniversityCredentialError(Kind::missingGoogle);
    if (stored->grant.expiresAt.secondsSinceReferenceDate >
        environment_->now().secondsSinceReferenceDate + kRefreshMarginSeconds) {
        co_return stored->grant;
    }
    co_return co_await refreshGrant(kind, std::move(client), std::move(*stored));
}

MainTask<GoogleDesktopGrant> UniversityCredentials::refreshGrant(GoogleUniversityKind kind,
                                                                 GoogleDesktopClient client,
                                                                 StoredGrant stored) {
    const std::string account(accountName(kind));
    GoogleOAuthOptions options = environment_->oauth;
    const std::string scope = readOnlyScope(kind);
    bool expired = false;
    std::optional<GoogleDesktopGrant> fresh;
    auto refresh = [client, scope, stored, options](std::stop_token stop) mutable {
        options.stop = std::move(stop);
        return GoogleDesktopOAuth::refresh(client, scope, stored.grant.refreshToken.str(),
                                           stored.grant.scopes, options);
    };
    try {
        fresh = co_await onWorker(refresh);
    } catch (const GoogleDesktopOAuthError& error) {
        if (error.kind() != GoogleDesktopOAuthError::Kind::expired) throw;
        expired = true;
    }

    // The grant the refresh started from must still be the stored one, of the same client;
    // otherwise another refresh, a sign-in or a new client got there first.
    auto unchanged = [&] {
        return sameClient(this->client(), client) &&
               readGrant(account, client.client_id) == std::optional<StoredGrant>(stored);
    };
    if (expired) {
        // Google refused the refresh token: the grant is of no use any more, unless it was
        // replaced meanwhile. The caller learns that the service must be connected again.
        if (unchanged()) {
            deleteItem(account);
            clearGoogleCheck(kind);
        }
        throw GoogleDesktopOAuthError(GoogleDesktopOAuthError::Kind::expired);
    }
    if (!unchanged()) throw UniversityCredentialError(Kind::changed);
    storeGrant(account, client.client_id, *fresh);
    co_return *fresh;
}

MainTask<std::string> UniversityCredentials::driveFolderToken() {
    GoogleDesktopGrant grant = co_await googleGrant(GoogleUniversityKind::drive);
    if (!grant.scopes || !grant.scopes->contains(Text(kDriveFileScope)))
        throw UniversityCredentialError(Kind::folderPermission);
    co_return grant.accessToken.str();
}

MainTask<std::string> UniversityCredentials::driveAccountID(std::string token) {
    UniversityHTTP http = environment_->transport();
    auto ask = [http, token](std::stop_token stop) {
        const std::string host(GoogleUniversityClient::driveHost);
        auto address =
            Url::build("https", host, "/drive/v3/about", {{"fields", "user(permissionId)"}});
        if (!address) throw UniversityServiceError::message(std::string(kUnconfirmedAccount));
        UniversityHTTPResult reply =
            http.get(address->webAddress(), token, {host}, kProbeReplyLimit, stop);
        return permissionID(reply.body);
    };
    co_return co_await onWorker(ask);
}

// ---- Sign-in ----

MainTask<void> UniversityCredentials::signInGoogle(GoogleUniversityKind kind,
                                                   bool enableDriveFolders) {
    const GoogleDesktopClient client = this->client();
    const std::string account(accountName(kind));
    WorkTicket<std::string> attempt(pending_, account);

    // A Drive sign-in without folder creation asks for the read-only scope alone, so it
    // replaces a grant that could create folders with one that cannot.
    std::string scope = readOnlyScope(kind);
    std::optional<std::string> expectedAccount;
    if (kind == GoogleUniversityKind::drive && enableDriveFolders) {
        scope += ' ';
        scope += kDriveFileScope;
        // Folder creation for a connected Drive must be granted by the same Google account.
        if (isGoogleConnected(kind)) {
            GoogleDesktopGrant current = co_await googleGrant(kind);
            expectedAccount = co_await driveAccountID(current.accessToken.str());
        }
    }
    requireCurrentAttempt(account, attempt.ticket(), client);

    GoogleOAuthOptions options = environment_->oauth;
    UniversityEnvironment::OpenURL openURL = environment_->openURL;
    auto signIn = [client, scope, options, openURL](const WorkerContext& worker) mutable {
        options.stop = worker.stop();
        // The sign-in asks from this worker thread; the browser is opened from the main
        // thread. A sign-in cancelled (or whose owner closed) before the main thread got
        // to it reads "not opened" and ends, instead of waiting for an answer that never
        // comes.
        auto open = [&worker, &openURL](const WebAddress& page, std::function<void()> failedLater) {
            return worker
                .onMainThread<bool>([openURL, page, failedLater = std::move(failedLater)] {
                    return openURL && openURL(page.absoluteString, failedLater);
                })
                .value_or(false);
        };
        return GoogleDesktopOAuth::signIn(client, scope, open, options);
    };
    GoogleDesktopGrant grant = co_await onWorker(signIn);

    if (expectedAccount) {
        std::string consented = co_await driveAccountID(grant.accessToken.str());
        if (consented != *expectedAccount)
            throw UniversityCredentialError(Kind::differentDriveAccount);
    }
    // Cancellation has been checked by the await itself.
    requireCurrentAttempt(account, attempt.ticket(), client);
    storeGrant(account, client.client_id, grant);
    clearGoogleCheck(kind);
}

}  // namespace velto
