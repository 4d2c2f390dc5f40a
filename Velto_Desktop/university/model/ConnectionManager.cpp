/*
 * Runs one source's connection panel against the credential store of the open library. content()
 * and text() derive what is shown from the fields, so they need reading again after each
 * changed(). Checks and sign-ins go through run(), which admits one operation at a time and marks
 * it with a random id; choosing a client and disconnecting work directly, and only while no
 * operation is running. Either way the work ends with refresh(), which reads the stored status
 * again, and then reportChange(), which tells the owner. A cancelled operation skips both steps.
 */
#include "Velto_Desktop/university/model/ConnectionManager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Error.h"
#include "platform/Text.h"

namespace velto {

// The status is not read here. Until the first refresh() it stays at its initial disconnected
// value, so content() would offer a sign-in even for a source that has a stored credential.
ConnectionManager::ConnectionManager(WorkspaceModel& model, UniversitySource service,
                                     std::function<void()> onChange, QObject* parent)
    : QObject(parent), model_(model), service_(service), onChange_(std::move(onChange)) {
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field != WorkspaceModel::Field::rootURL) return;
        // The panel belongs to the library it was opened for.
        cancel();
        // Emitted after cancel(), because a completion still accepted at this point would call
        // refresh(), and that would read the store of the newly opened library.
        emit closeRequested();
    });
}

// Cancels the handle directly instead of calling cancel(), which would emit changed() from an
// object already being destroyed.
ConnectionManager::~ConnectionManager() {
    operation_.cancel();
    forgetToken();
}

// Equal text returns without a signal, so a field that writes its own text back on changed() does
// not start a loop.
void ConnectionManager::setToken(std::string token) {
    if (token == token_) return;
    token_ = std::move(token);
    emit changed();
}

void ConnectionManager::setRequestFolderCreation(bool request) {
    if (request == requestFolderCreation_) return;
    requestFolderCreation_ = request;
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// What the panel shows

std::vector<ConnectionManager::Part> ConnectionManager::content() const {
    using Kind = UniversityConnectionStatus::Kind;
    // These two kinds replace the whole panel: not even the Google client parts are added to them.
    if (status_.kind() == Kind::unavailable) return {Part::unlock};
    if (status_.kind() == Kind::manual) return {Part::manualImport};

    // The order of the push_backs is the order on the panel. A connected Drive whose grant covers
    // folders gives connected, folderCreationEnabled, clientChange; a Google service of kind
    // needsClient gets clientSetup in place of clientChange.
    std::vector<Part> parts;
    const bool google = googleKind(service_).has_value();
    if (status_.isConnected()) {
        parts.push_back(Part::connected);
        if (service_ == UniversitySource::drive)
            parts.push_back(folderCreationEnabled_ ? Part::folderCreationEnabled
                                                   : Part::folderCreationOffer);
    } else if (status_.kind() == Kind::disconnected) {
        if (service_ == UniversitySource::canvas) parts.push_back(Part::canvasToken);
        if (service_ == UniversitySource::drive) parts.push_back(Part::driveSignIn);
        if (service_ == UniversitySource::gmail || service_ == UniversitySource::calendar)
            parts.push_back(Part::googleSignIn);
    }
    if (google)
        parts.push_back(status_.kind() == Kind::needsClient ? Part::clientSetup
                                                            : Part::clientChange);
    return parts;
}

std::string ConnectionManager::text(Part part) const {
    const std::string name(displayName(service_));
    switch (part) {
        case Part::unlock:
            return "Unlock your system keyring to manage this connection.";
        case Part::manualImport:
            return "Open University Services in a class to import a campus resource.";
        case Part::connected:
            // A credential can be stored without ever having been checked; it then has no time to
            // show, and the sentence offers the check instead.
            if (std::optional<Instant> checked = status_.verifiedAt())
                return "Last checked " +
                       dateLabel(*checked, DateLabelStyle::abbreviated, TimeLabelStyle::shortened)
                           .toStdString() +
                       ".";
            return "Check whether " + name + " accepts the saved sign-in.";
        case Part::folderCreationEnabled:
            return "Class folder creation enabled";
        case Part::folderCreationOffer:
            return "Velto can link existing Drive folders. Allow folder creation to add a folder "
                   "when a new class needs one.";
        case Part::canvasToken:
            return "Create a personal access token in your Zantic Canvas account settings.";
        case Part::driveSignIn:
            return "Sign in to read class materials from Google Drive.";
        case Part::googleSignIn:
            return "Sign in to give Velto read-only access to " + name + ".";
        case Part::clientSetup:
            return "Enable the Google APIs you use and download an OAuth client JSON for a "
                   "Desktop app. Drive, Gmail and Calendar share this setup.";
        case Part::clientChange:
            return "Drive, Gmail and Calendar share this OAuth client. Choosing a different "
                   "client ID requires signing in again for each service.";
    }
    return {};
}

bool ConnectionManager::canConnectCanvas() const {
    return !isBlank(token_);
}

std::string ConnectionManager::canvasSettingsURL() {
    return "https://" + std::string(UniversityCredentials::kCanvasAccount) + "/profile/settings";
}

std::string ConnectionManager::googleCredentialsURL() {
    return "https://console.cloud.google.com/apis/credentials";
}

// Success leaves any earlier feedback in place and emits nothing; only a page that did not open
// replaces it.
void ConnectionManager::openHelpPage(const std::string& url) {
    if (model_.host().openURL(url)) return;
    feedback_ = notOpenedLinkSentence(url);
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Reading the status

UniversityCredentials& ConnectionManager::credentials() {
    return UniversityCredentials::forLibrary(model_.rootURL(), model_.universityEnvironment());
}

// folderCreationEnabled_ is read only for a connected Drive and otherwise keeps its last value,
// which does no harm because content() looks at it only in that same case. If the grant cannot be
// read, the whole status becomes unavailable, so the panel falls back to the unlock part.
// changed() is emitted even when nothing differs, and callers rely on that to show feedback they
// have just set.
void ConnectionManager::refresh() {
    UniversityCredentials& store = credentials();
    status_ = UniversityConnectionStatus::read(service_, store);
    if (service_ == UniversitySource::drive && status_.isConnected()) {
        try {
            folderCreationEnabled_ = store.canCreateDriveFolders();
        } catch (const std::exception&) {
            status_ = UniversityConnectionStatus::unavailable();
        }
    }
    emit changed();
}

void ConnectionManager::tryAgain() {
    refresh();
    reportChange();
}

void ConnectionManager::reportChange() {
    // The callback is optional, and calling an empty std::function would throw.
    if (onChange_) onChange_();
}

// ---------------------------------------------------------------------------------------------
// Operations

void ConnectionManager::run(std::string progress, std::function<MainTask<void>()> action) {
    // `action` is a factory rather than a task, so a refused call has started nothing. The id,
    // progress text and cleared feedback must be set before startTask(), since the completion may
    // run inside it and would otherwise find no matching id.
    if (operationID_) return;
    const Uuid id = Uuid::random();
    operationID_ = id;
    working_ = std::move(progress);
    feedback_.reset();
    emit changed();
    // The task may end before startTask() returns (a failure before its first wait).
    TaskHandle started = startTask(this, action(), [this, id](TaskOutcome<void> outcome) {
        // Suppose operation A is cancelled and B started: operationID_ then holds B's id, so A's
        // late completion returns here and leaves B's progress and handle alone.
        if (operationID_ != id) return;  // cancelled, or superseded after a cancel
        if (std::exception_ptr error = outcome.error()) feedback_ = shownFailure(error);
        operation_ = {};
        operationID_.reset();
        working_.reset();
        refresh();
        reportChange();
    });
    // If the task has already ended, its completion has reset operationID_, and storing the handle
    // now would keep a finished operation as if it were running.
    if (operationID_ == id) operation_ = started;
}

void ConnectionManager::checkConnection() {
    run("Checking connection…", [this] {
        UniversityCredentials& store = credentials();
        return store.checkConnection(service_, std::nullopt, store.environment().transport());
    });
}

void ConnectionManager::connectCanvas() {
    if (service_ != UniversitySource::canvas || !canConnectCanvas()) return;
    // The token as typed: the store trims and validates it itself.
    run("Checking Canvas access…",
        [this, candidate = token_] { return checkCanvasToken(candidate); });
}

// The candidate is taken by value so that it lives in the coroutine's frame; the lambda that
// passes it is gone once run() returns, while the check is still waiting.
MainTask<void> ConnectionManager::checkCanvasToken(std::string candidate) {
    UniversityCredentials& store = credentials();
    co_await store.checkConnection(UniversitySource::canvas, std::move(candidate),
                                   store.environment().transport());
    // Reached only when the check did not throw, so a refused token stays in the field to be
    // corrected.
    setToken({});
}

void ConnectionManager::signInWithGoogle() {
    std::optional<GoogleUniversityKind> kind = googleKind(service_);
    if (!kind) return;
    // requestFolderCreation_ starts as true for every source, so the test for Drive keeps a Gmail
    // or Calendar sign-in from asking for folders.
    const bool folders = service_ == UniversitySource::drive && requestFolderCreation_;
    run("Waiting for Google sign-in…",
        [this, service = *kind, folders] { return signIn(service, folders); });
}

void ConnectionManager::enableFolderCreation() {
    if (service_ != UniversitySource::drive) return;
    // Always asks for folders, whatever requestFolderCreation_ says.
    run("Waiting for Google sign-in…",
        [this] { return signIn(GoogleUniversityKind::drive, true); });
}

MainTask<void> ConnectionManager::signIn(GoogleUniversityKind kind, bool enableFolders) {
    co_await credentials().signInGoogle(kind, enableFolders);
    if (kind == GoogleUniversityKind::drive) {
        // Class folders that waited for a usable Drive grant are set up at once.
        model_.driveFolders().resetDriveFolderWork();
        // Has to follow the reset, which clears the retry times: a class whose attempt failed a
        // minute ago would otherwise still wait out the rest of its 300 s. If an attempt was
        // running, this call starts nothing, and the cancelled attempt takes up the work when it
        // ends.
        model_.driveFolders().processPendingDriveFolders();
    }
}

void ConnectionManager::chooseClient() {
    if (!googleKind(service_) || operationID_) return;
    std::vector<std::filesystem::path> chosen = model_.host().chooseFiles(
        "Choose Google Client JSON",
        "Choose the OAuth client JSON of a Desktop app from the Google Cloud console.", false,
        {"application/json"});
    if (chosen.empty()) return;
    try {
        credentials().configureGoogle(chosen.front());
        feedback_.reset();
    } catch (const std::exception& failure) {
        feedback_ = userSentence(failure);
    }
    // Runs after a failure too, so the panel shows what the store really holds now, and the
    // changed() it emits brings up the feedback set above.
    refresh();
    reportChange();
}

void ConnectionManager::disconnect() {
    // Refused during an operation, because a check or sign-in in flight works with the same stored
    // credential.
    if (!status_.isConnected() || operationID_) return;
    try {
        UniversityCredentials& store = credentials();
        if (std::optional<GoogleUniversityKind> kind = googleKind(service_)) {
            store.disconnectGoogle(*kind);
        } else {
            store.removeCanvasToken();
        }
        feedback_.reset();
    } catch (const std::exception& failure) {
        feedback_ = userSentence(failure);
    }
    refresh();
    reportChange();
}

// Resetting operationID_ is what silences the operation: its completion no longer matches, even if
// the task still ends normally. No refresh() follows, so status_ stays as last read.
void ConnectionManager::cancel() {
    if (!operationID_ && !working_) return;
    operation_.cancel();
    operation_ = {};
    operationID_.reset();
    working_.reset();
    emit changed();
}

// May be called repeatedly. cancel() signals for itself, so a second changed() is emitted only
// when there was a token to forget.
void ConnectionManager::close() {
    cancel();
    if (token_.empty()) return;
    forgetToken();
    emit changed();
}

void ConnectionManager::forgetToken() {
    // Overwritten before it is released, so the typed secret does not linger in memory.
    std::fill(token_.begin(), token_.end(), '\0');
    token_.clear();
}

}  // namespace velto
