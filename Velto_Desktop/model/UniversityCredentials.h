#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/UniversityConnectionStatus.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/UniversitySource.h"
#include "platform/Uuid.h"
#include "services/google/GoogleDesktopClient.h"
#include "services/google/GoogleDesktopGrant.h"
#include "services/google/GoogleUniversityClient.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityHTTP.h"

namespace velto {

struct StoredGrant;

// The university credentials of one library folder: the Canvas access token, the student's
// Google OAuth client and one Google grant per Google service, all kept in the system keyring
// (never in the library folder, and never in a plain file when there is no keyring). One
// object exists per library folder for the life of the process; everything that needs a
// credential reaches it through forLibrary().
//
// Keyring items: the service service(), one account per credential (kCanvasAccount,
// kClientAccount, and accountName() of each Google service), created with the label
// "Velto Desktop · <account>".
//
// Main thread only. The synchronous operations call the keyring directly; those that wait on
// the network are main-thread tasks (MainThreadTask.h) whose requests run on worker threads.
// No lock is taken: a sign-in holds a ticket per account in pending(), a check a ticket per
// source in checks(), and before storing anything each re-checks its ticket, the Google client
// and (for a refresh) the stored grant, failing with `changed` when any of them moved.
//
// Failures: UniversityCredentialError; the Google sign-in's GoogleDesktopOAuthError; the
// transport's and clients' UniversityServiceError and JsonDecodeError; CancellationError.
class UniversityCredentials {
  public:
    static constexpr std::string_view kServicePrefix = "org.velto.Desktop.university.";
    // The Canvas token's account: the university's Canvas host.
    static constexpr std::string_view kCanvasAccount = ProviderHosts::kZanticCanvas;
    static constexpr std::string_view kClientAccount = "Google desktop OAuth client";
    // The Drive per-file scope: a Drive grant that holds it may create class folders.
    static constexpr std::string_view kDriveFileScope =
        "https://www.googleapis.com/auth/drive.file";
    static constexpr std::size_t kMaximumCanvasTokenBytes = 16'384;
    // The most of a keyring item that is read; a larger one is a keyring failure.
    static constexpr std::size_t kMaximumItemBytes = 1'048'576;
    // One byte more than the client parser accepts, so that a larger file reaches it too long.
    static constexpr std::size_t kClientFileReadBytes = GoogleDesktopClient::kMaximumFileBytes + 1;
    // A grant is refreshed once its expiry is this close.
    static constexpr double kRefreshMarginSeconds = 60;
    static constexpr std::int64_t kProbeReplyLimit = 16'384;

    // The store of the library folder `root`: the same object for every path that names the
    // same folder (symbolic links resolved, "." and ".." removed). The environment of the call
    // that creates the store is kept; later calls only find it. Never fails.
    static UniversityCredentials& forLibrary(
        const std::filesystem::path& root,
        std::shared_ptr<const UniversityEnvironment> environment);
    // The path whose digest names a library's items (what forLibrary() compares).
    static std::string normalizedLibraryPath(const std::filesystem::path& root);

    // The keyring account of a Google service: "Google Drive", "Gmail", "Google Calendar".
    static std::string_view accountName(GoogleUniversityKind kind);
    // The service's read-only scope, asked for at sign-in and passed to every refresh.
    static std::string readOnlyScope(GoogleUniversityKind kind);

    UniversityCredentials(const UniversityCredentials&) = delete;
    UniversityCredentials& operator=(const UniversityCredentials&) = delete;

    // "org.velto.Desktop.university." and the SHA-256 of the library's normalised path.
    const std::string& service() const { return service_; }
    const UniversityEnvironment& environment() const { return *environment_; }

    // The ticket of the sign-in now in progress, per Google account name.
    const std::map<std::string, Uuid>& pending() const { return pending_; }
    // The ticket of the connection check now in progress, per source.
    const std::map<UniversitySource, Uuid>& checks() const { return checks_; }

    // Whether the keyring holds an item for the account (kCanvasAccount, kClientAccount, or a
    // Google account name). Errors: keychain.
    bool contains(std::string_view account);

    // ---- The Canvas token ----

    // Trims white space and line breaks at both ends; the rest must be 1 to 16,384 bytes of
    // printable ASCII without space. Stores it and forgets Canvas's check. Errors:
    // invalidCanvas, keychain.
    void saveCanvasToken(std::string_view token);
    // The token as stored. Errors: missingCanvas (none, empty, or not UTF-8), keychain.
    std::string canvasToken();
    // Deletes the token (also when none is stored) and forgets Canvas's check. Error: keychain.
    void removeCanvasToken();

    // ---- The Google client ----

    // Reads the client file the student chose and stores the client. Choosing the stored
    // client again changes nothing; a new client ends every sign-in in progress and forgets
    // the Google checks, and the grants of the former client count as absent until it is
    // chosen again. Errors: configurationFile (not a readable regular file), the parser's
    // GoogleDesktopOAuthError::configuration, keychain.
    void configureGoogle(const std::filesystem::path& file);

    // ---- Google sign-in and grants (GoogleGrantUpkeep.cpp) ----

    // Signs one service in through the browser and stores its grant for the current client.
    // Drive with folder creation also asks for the per-file scope; when Drive is connected
    // already, the consent must come from the same Google account. Errors: missingClient,
    // keychain, changed, differentDriveAccount, GoogleDesktopOAuthError, the Drive account
    // question's errors, CancellationError.
    MainTask<void> signInGoogle(GoogleUniversityKind kind, bool enableDriveFolders);
    // The service's grant, refreshed first when it expires within 60 seconds. Errors:
    // missingClient, missingGoogle, keychain, changed, GoogleDesktopOAuthError (expired: the
    // grant was deleted), CancellationError.
    MainTask<GoogleDesktopGrant> googleGrant(GoogleUniversityKind kind);
    // Whether a grant of the current client is stored. Error: keychain.
    bool isGoogleConnected(GoogleUniversityKind kind);
    // Whether the current client's Drive grant holds the per-file scope. Error: keychain.
    bool canCreateDriveFolders();
    // An access token of a Drive grant that may create folders. Errors: those of
    // googleGrant(), and folderPermission.
    MainTask<std::string> driveFolderToken();
    // Deletes the service's grant (also when none is stored), ends its sign-in in progress
    // and forgets its check. Error: keychain.
    void disconnectGoogle(GoogleUniversityKind kind);

    // ---- Connection checks (ConnectionChecks.cpp) ----

    // Proves with one small live request that the source's credential works and records the
    // outcome. For Canvas, `candidateCanvasToken` is a token the student typed: it is checked
    // instead of the stored one and stored only when the check succeeds. The campus resources
    // have nothing to check. Throws the check's failure.
    MainTask<void> checkConnection(UniversitySource source,
                                   std::optional<std::string> candidateCanvasToken,
                                   UniversityHTTP http);
    // The outcome of the source's last finished check; none when there is none.
    std::optional<UniversityConnectionStatus> lastCheck(UniversitySource source) const;

  private:
    UniversityCredentials(std::string service,
                          std::shared_ptr<const UniversityEnvironment> environment);

    // ---- Keyring items ----
    std::optional<std::string> data(std::string_view account);
    void put(std::string_view bytes, std::string_view account);
    void deleteItem(std::string_view account);

    GoogleDesktopClient client();
    std::optional<StoredGrant> readGrant(std::string_view account, const Text& clientID);
    void storeGrant(std::string_view account, const Text& clientID,
                    const GoogleDesktopGrant& grant);
    static std::string validatedCanvasToken(std::string_view token);

    // ---- Google ----
    // Fails with `changed` unless the account's ticket is still `ticket` and the stored client
    // is still `client`.
    void requireCurrentAttempt(const std::string& account, const Uuid& ticket,
                               const GoogleDesktopClient& client);
    MainTask<GoogleDesktopGrant> refreshGrant(GoogleUniversityKind kind, GoogleDesktopClient client,
                                              StoredGrant stored);
    // The Google account (Drive permission identifier) an access token belongs to.
    MainTask<std::string> driveAccountID(std::string token);
    void clearGoogleCheck(GoogleUniversityKind kind);
    void forgetCheck(UniversitySource source);
    // The connection probe of a Google service (runs on a worker thread): one GET of a single
    // field, with the token, to the probe's own host. Throws the unexpected-response sentence
    // when the reply is not the expected one.
    static void checkGoogleAPI(GoogleUniversityKind kind, const std::string& token,
                               const UniversityHTTP& http, std::stop_token stop);

    // ---- Checks ----
    MainTask<void> checkCanvas(std::optional<std::string> candidate, UniversityHTTP http,
                               Uuid ticket);
    MainTask<void> checkGoogle(GoogleUniversityKind kind, UniversityHTTP http, Uuid ticket);
    // Fails with `changed` unless the source's check ticket is still `ticket`.
    void requireCurrentCheck(UniversitySource source, const Uuid& ticket) const;

    std::string service_;
    std::shared_ptr<const UniversityEnvironment> environment_;
    std::map<std::string, Uuid> pending_;
    std::map<UniversitySource, Uuid> checks_;
    std::map<UniversitySource, UniversityConnectionStatus> checkResults_;
};

}  // namespace velto
