#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/UniversityConnectionStatus.h"
#include "Velto_Desktop/model/UniversitySource.h"
#include "platform/Uuid.h"

namespace velto {

class UniversityCredentials;
class WorkspaceModel;

// The state of one connection panel: the student connects, checks and disconnects one source
// of the open library here (a Canvas access token, the Google client the three Google services
// share, the sign-in of each Google service, Drive's folder creation). It holds no credential
// of its own: every read and write goes through the credential store of the model's current
// library folder, looked up each time. The typed Canvas token lives only here, in memory, and
// close() forgets it.
//
// At most one operation (a check or a sign-in) runs at a time; while it runs, working() names
// it and the panel's content is disabled. A cancelled operation shows nothing and changes
// nothing when it ends. A failure shows as feedback(), in the failure's own words.
class ConnectionManager : public QObject {
    Q_OBJECT

  public:
    // The parts of the panel's content, top to bottom, as the status and source decide them.
    enum class Part {
        unlock,                 // "Unlock your system keyring …" and "Try Again"
        manualImport,           // the campus resources: nothing to connect
        connected,              // connectedText(), "Check Connection" and "Disconnect"
        folderCreationEnabled,  // Drive: "Class folder creation enabled"
        folderCreationOffer,    // Drive: the explanation and "Enable Folder Creation…"
        canvasToken,            // the token field and "Connect to Canvas"
        driveSignIn,            // the folder toggle and "Sign In with Google…"
        googleSignIn,           // Gmail, Calendar: "Sign In with Google…"
        clientSetup,            // no Google client yet: "Choose Google Client JSON…"
        clientChange,           // the shared client: "Change Google Client…"
    };

    // `onChange` runs after every change the panel may have made to the stored credentials,
    // so that whoever shows statuses reads them again.
    ConnectionManager(WorkspaceModel& model, UniversitySource service,
                      std::function<void()> onChange = {}, QObject* parent = nullptr);
    ~ConnectionManager() override;

    WorkspaceModel& model() const { return model_; }
    UniversitySource service() const { return service_; }
    const UniversityConnectionStatus& status() const { return status_; }
    const std::string& token() const { return token_; }
    void setToken(std::string token);
    // Drive: the stored grant may create class folders.
    bool folderCreationEnabled() const { return folderCreationEnabled_; }
    // Drive: the next sign-in also asks for folder creation (on at first).
    bool requestFolderCreation() const { return requestFolderCreation_; }
    void setRequestFolderCreation(bool request);
    const std::optional<std::string>& feedback() const { return feedback_; }
    const std::optional<std::string>& working() const { return working_; }
    const std::optional<Uuid>& operationID() const { return operationID_; }

    std::vector<Part> content() const;
    // The sentence of a part: "Last checked <date>." (abbreviated date, shortened time) or
    // "Check whether <display name> accepts the saved sign-in." for connected, the
    // explanation of the others. Empty for a part without one.
    std::string text(Part part) const;
    // "Connect to Canvas" needs a token that is not only white space.
    bool canConnectCanvas() const;

    // Where "Open Canvas Account Settings" and "Open Google Cloud Credentials" go.
    static std::string canvasSettingsURL();
    static std::string googleCredentialsURL();
    // Either link: the page in the default browser; when the system could not open it, the
    // feedback says so.
    void openHelpPage(const std::string& url);

    // Reads the status again (the panel does when it is shown).
    void refresh();
    // "Try Again": reads the status again and tells the owner.
    void tryAgain();
    // "Check Connection": one live request with the stored credential.
    void checkConnection();
    // "Connect to Canvas": checks the typed token, which the store keeps only when Canvas
    // accepts it; the field empties then.
    void connectCanvas();
    // "Sign In with Google…": the service's sign-in; Drive asks for folder creation when
    // requestFolderCreation() is on.
    void signInWithGoogle();
    // "Enable Folder Creation…": Drive's sign-in again, with folder creation.
    void enableFolderCreation();
    // "Choose Google Client JSON…" / "Change Google Client…": the student picks the client
    // file in an open panel; closing the panel without a file changes nothing.
    void chooseClient();
    // "Disconnect": deletes the stored credential at once.
    void disconnect();
    // "Cancel Request": ends the running operation at once; it shows nothing when it ends.
    void cancel();
    // The panel goes away, however it closes: the operation ends and the typed token is
    // forgotten.
    void close();

  signals:
    // Something shown changed.
    void changed();
    // The model opened another library: the panel closes (it was cancelled already).
    void closeRequested();

  private:
    UniversityCredentials& credentials();
    // Starts `action` as the panel's one operation, shown as `progress`; does nothing while
    // another runs.
    void run(std::string progress, std::function<MainTask<void>()> action);
    MainTask<void> signIn(GoogleUniversityKind kind, bool enableFolders);
    MainTask<void> checkCanvasToken(std::string candidate);
    void reportChange();
    void forgetToken();

    WorkspaceModel& model_;
    const UniversitySource service_;
    std::function<void()> onChange_;
    UniversityConnectionStatus status_ = UniversityConnectionStatus::disconnected();
    std::string token_;
    bool folderCreationEnabled_ = false;
    bool requestFolderCreation_ = true;
    std::optional<std::string> feedback_;
    std::optional<std::string> working_;
    TaskHandle operation_;
    std::optional<Uuid> operationID_;
};

}  // namespace velto
