#pragma once

// Test support for the desktop app: a scripted DesktopHost, user defaults in memory, a library
// folder per test with the launch that opens it, a recorder of the model's change signal,
// pumpUntil for the event loop, waits for the model's worker, and (in programs that link Qt
// Widgets) saveScreen, which also checks the layout it renders.

#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/UserDefaults.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// User defaults held in memory.
class FakeUserDefaults : public UserDefaults {
  public:
    std::map<std::string, std::string> values;

    std::optional<std::string> string(const std::string& key) const override {
        auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void setString(const std::string& key, const std::string& value) override {
        values[key] = value;
    }
};

// A desktop that records every call, with its arguments as texts, and answers from queues the
// test fills. With a queue empty, a panel is cancelled, an alert answers its default button
// and a file opens.
//
//     host.fileChoices.push_back({"/tmp/a.pdf"});
//     model.importMaterials(classID);
//     EXPECT_EQ(host.callsTo("chooseFiles").at(0).arguments.at(0), "Add Materials to CS 101");
class FakeHost : public DesktopHost {
  public:
    struct Call {
        std::string operation;               // the member's name, as "chooseFiles"
        std::vector<std::string> arguments;  // see each member below

        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;

    // Answers, taken from the front.
    std::deque<std::vector<std::filesystem::path>> fileChoices;
    std::deque<std::optional<std::filesystem::path>> folderChoices;
    std::deque<std::optional<SaveChoice>> saveChoices;
    std::deque<int> alertAnswers;
    std::deque<bool> openFileAnswers;
    std::deque<bool> revealAnswers;
    std::deque<bool> openFolderAnswers;
    std::deque<bool> openURLAnswers;

    // The desktop's state: launching has finished; the dialogs now open (any object stands
    // for one); the clipboard's text.
    bool active = true;
    std::vector<const QObject*> openDialogs;
    const QObject* sheet = nullptr;  // the sheet in front, none unless set
    std::string clipboard;

    std::vector<Call> callsTo(const std::string& operation) const {
        std::vector<Call> matching;
        for (const Call& call : calls)
            if (call.operation == operation) matching.push_back(call);
        return matching;
    }

    // {title, message, "multiple" or "single", then each content type the panel is limited to}
    std::vector<std::filesystem::path> chooseFiles(
        const std::string& title, const std::string& message, bool allowsMultiple,
        const std::vector<std::string>& contentTypes) override {
        std::vector<std::string> arguments = {title, message,
                                              allowsMultiple ? "multiple" : "single"};
        arguments.insert(arguments.end(), contentTypes.begin(), contentTypes.end());
        record("chooseFiles", std::move(arguments));
        return take(fileChoices, {});
    }
    // {title}
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override {
        record("chooseFolder", {title});
        return take(folderChoices, std::nullopt);
    }
    // {title, proposed name, message} and, with a checkbox, {its title, help, "on" or "off"}
    std::optional<SaveChoice> chooseSaveLocation(const std::string& title,
                                                 const std::string& proposedName,
                                                 const std::string& message,
                                                 const std::optional<Checkbox>& checkbox) override {
        std::vector<std::string> arguments{title, proposedName, message};
        if (checkbox) {
            arguments.insert(arguments.end(),
                             {checkbox->title, checkbox->help, checkbox->initial ? "on" : "off"});
        }
        record("chooseSaveLocation", std::move(arguments));
        return take(saveChoices, std::nullopt);
    }
    // {style, message, informative, the buttons..., "default=<i>", "destructive=<i>" or
    // "destructive=none"}
    int runAlert(AlertStyle style, const std::string& message, const std::string& informative,
                 const std::vector<std::string>& buttons, int defaultIndex,
                 std::optional<int> destructiveIndex) override {
        static const char* const kStyles[] = {"informational", "warning", "critical"};
        std::vector<std::string> arguments{kStyles[int(style)], message, informative};
        arguments.insert(arguments.end(), buttons.begin(), buttons.end());
        arguments.push_back("default=" + std::to_string(defaultIndex));
        arguments.push_back("destructive=" +
                            (destructiveIndex ? std::to_string(*destructiveIndex) : "none"));
        record("runAlert", std::move(arguments));
        return take(alertAnswers, defaultIndex);
    }

    // {path}
    bool openFile(const std::filesystem::path& path) override {
        record("openFile", {path.string()});
        return take(openFileAnswers, true);
    }
    bool revealInFileManager(const std::filesystem::path& path) override {
        record("revealInFileManager", {path.string()});
        return take(revealAnswers, true);
    }
    bool openFolder(const std::filesystem::path& path) override {
        record("openFolder", {path.string()});
        return take(openFolderAnswers, true);
    }
    // {url} / {text}
    bool openURL(const std::string& url) override {
        record("openURL", {url});
        return take(openURLAnswers, true);
    }
    void setClipboardText(const std::string& text) override {
        record("setClipboardText", {text});
        clipboard = text;
    }
    std::string clipboardText() override {
        record("clipboardText", {});
        return clipboard;
    }

    // {} for each
    bool hasOpenDialog(const QObject* except = nullptr) override {
        record("hasOpenDialog", {});
        return std::any_of(openDialogs.begin(), openDialogs.end(),
                           [except](const QObject* dialog) { return dialog != except; });
    }
    const QObject* frontSheet() override {
        record("frontSheet", {});
        return sheet;
    }
    bool shellActive() override {
        record("shellActive", {});
        return active;
    }
    void showWorkspace() override { record("showWorkspace", {}); }
    // {"true" or "false"}
    void replyToTermination(bool terminate) override {
        record("replyToTermination", {terminate ? "true" : "false"});
    }

  private:
    void record(std::string operation, std::vector<std::string> arguments) {
        calls.push_back({std::move(operation), std::move(arguments)});
    }
    template <class Answer>
    static Answer take(std::deque<Answer>& queue, std::type_identity_t<Answer> otherwise) {
        if (queue.empty()) return otherwise;
        Answer answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }
};

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a private folder for the life of a test
// program, so that nothing a test runs (QSettings, the default library folder) reads or writes
// the real user's files. The session bus address points into that folder too, where nothing
// listens: a model that reaches for the university credentials (a new class starts its Drive
// folder set-up) finds no keyring instead of the user's own; the sound server's address points
// there as well. Made first thing in a test program's main.
class PrivateHome {
  public:
    PrivateHome() : folder_("velto-desktop-home") {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            std::filesystem::path path = folder_.path() / name;
            std::filesystem::create_directories(path);
            ::setenv(name, path.c_str(), 1);
        }
        const std::string noBus = "unix:path=" + (folder_.path() / "no-session-bus").string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
        // No sound server but one a test starts (PulseAudioServer): the desktop's own would
        // answer a capture page's Start, and what a test sees would depend on the machine.
        const std::string noSound = "unix:" + (folder_.path() / "no-sound-server").string();
        ::setenv("PULSE_SERVER", noSound.c_str(), 1);
    }
    const std::filesystem::path& path() const { return folder_.path(); }

  private:
    TempDirectory folder_;
};

// Turns the event loop until the condition holds or the time is up; true when it held.
// How long a test waits for a backup or a restore of its library to end before it calls the
// wait a hang. Their length follows the machine (a large library's backup under ThreadSanitizer,
// beside other suites, took over a minute), so the bound stands far above any run's, and CTest's
// own limit above it.
inline constexpr std::chrono::minutes kTransferEndsWithin{10};

inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop until the model's worker has no refresh or feed import left to run or to
// hand back. Each job's end reaches the main thread as an event, so this sleeps until one comes
// and waits as long as the work takes (a loaded machine, a sanitizer build): a test never goes
// on while the work it started still runs. A worker that never comes back ends the test by its
// own time limit.
inline void waitForLibraryWork(const WorkspaceModel& model) {
    while (model.libraryWorkRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A sheet's save (the save(saved) of an editing object, which writes on the model's worker),
// waited for: its answer, true when the sheet may close; false also when it started nothing
// because its last write still runs.
template <class Editing>
bool saveAndWait(Editing& editing) {
    std::optional<bool> saved;
    editing.save([&saved](bool answer) { saved = answer; });
    while (!saved && editing.saving())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return saved.value_or(false);
}

// Save pressed twice, the second while the first write runs on the worker, waited for: the
// answers the sheet gave, in order (one, when the second press started nothing).
template <class Editing>
std::vector<bool> saveTwiceAndWait(Editing& editing, WorkspaceModel& model) {
    std::vector<bool> answers;
    editing.save([&answers](bool saved) { answers.push_back(saved); });
    if (!editing.saving()) throw std::logic_error("the first write ended before the second press");
    editing.save([&answers](bool saved) { answers.push_back(saved); });
    waitForLibraryWork(model);
    return answers;
}

// Save pressed, then the draft changed by `edit` while the write runs on the worker, waited for:
// the sheet's answer to that save.
template <class Editing, class Edit>
std::optional<bool> saveThenEditAndWait(Editing& editing, WorkspaceModel& model, Edit edit) {
    std::optional<bool> answer;
    editing.save([&answer](bool saved) { answer = saved; });
    if (!editing.saving()) throw std::logic_error("the write ended before the edit");
    edit();
    waitForLibraryWork(model);
    return answer;
}

// The model's refresh, waited for: what another writer committed is published on return.
inline void refreshAndWait(WorkspaceModel& model) {
    model.refresh();
    waitForLibraryWork(model);
}

// A poll of the window's timer, waited for: its refresh and any feed import it started ended.
inline void pollAndWait(WorkspaceModel& model) {
    model.pollLocalChanges();
    waitForLibraryWork(model);
}

// A fixed launch moment: 2026-03-02 12:00:00 UTC.
inline constexpr Instant kLaunchMoment{794'145'600.0};

// A launch with these arguments after the program path, an environment, and user defaults in
// memory. Its fallback folders lie inside `home`, which it never creates.
inline LaunchEnvironment testLaunch(std::vector<std::string> arguments,
                                    std::map<std::string, std::string> environment = {},
                                    const std::filesystem::path& home = "/home/student") {
    LaunchEnvironment launch;
    launch.arguments.push_back("/usr/bin/VeltoDesktop");
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    launch.environment = std::move(environment);
    launch.userDefaults = std::make_shared<FakeUserDefaults>();
    launch.currentDirectory = home / "work";
    launch.temporaryFolder = home / "tmp";
    launch.defaultLibraryRoot = home / ".local/share/Velto Desktop";
    launch.now = kLaunchMoment;
    return launch;
}

// A library folder for one test: "Library" inside a fresh temporary folder (not created until
// something opens it). repository() is a second ContextRepository on it, as another process
// or the agent bridge holds one: writes through it reach the model at its next refresh.
class TemporaryLibrary {
  public:
    TemporaryLibrary() : folder_("velto-desktop-test") {}

    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path root() const { return folder_.path() / "Library"; }

    ContextRepository& repository() {
        if (!repository_) repository_ = std::make_unique<ContextRepository>(root());
        return *repository_;
    }
    void update(const ContextRepository::Change& change) { repository().update(change); }

    // A launch on this library ("--profile-root <root>" then `arguments`), whose temporary
    // folder is this test's folder.
    LaunchEnvironment launch(std::vector<std::string> arguments = {}) const {
        std::vector<std::string> all{std::string(kProfileRootOption), root().string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        LaunchEnvironment environment = testLaunch(std::move(all), {}, folder() / "home");
        environment.temporaryFolder = folder();
        return environment;
    }

    // A model on this library, started as the app starts one.
    std::unique_ptr<WorkspaceModel> startModel(DesktopHost& host) const {
        auto model = std::make_unique<WorkspaceModel>(host, launch());
        model->init();
        return model;
    }

  private:
    TempDirectory folder_;
    std::unique_ptr<ContextRepository> repository_;
};

// Everything in a folder, to compare before and after: each entry's path relative to the
// folder, with its type, permission bits and (for a file) bytes or (for a link) target.
using FolderSnapshot = std::map<std::string, std::string>;

inline FolderSnapshot snapshotFolder(const std::filesystem::path& folder) {
    FolderSnapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string relative = entry.path().lexically_relative(folder).string();
        std::string description = "mode " + std::to_string(modeOf(entry.path())) + " ";
        if (entry.is_symlink()) {
            description += "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            description += "folder";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            description += "file " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        snapshot.emplace(std::move(relative), std::move(description));
    }
    return snapshot;
}

// The fields a model announced, in order.
class FieldRecorder {
  public:
    explicit FieldRecorder(WorkspaceModel& model) {
        connection_ =
            QObject::connect(&model, &WorkspaceModel::changed,
                             [this](WorkspaceModel::Field field) { fields.push_back(field); });
    }
    ~FieldRecorder() { QObject::disconnect(connection_); }
    FieldRecorder(const FieldRecorder&) = delete;
    FieldRecorder& operator=(const FieldRecorder&) = delete;

    std::vector<WorkspaceModel::Field> fields;

    long count(WorkspaceModel::Field field) const {
        return std::count(fields.begin(), fields.end(), field);
    }
    void clear() { fields.clear(); }

  private:
    QMetaObject::Connection connection_;
};

}  // namespace velto::testing

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

#include "tests/support/LayoutCheck.h"

namespace velto::testing {

// The folder the screens are saved in: <build>/screens.
inline std::filesystem::path screensFolder() {
#ifdef VELTO_SCREENS_DIR
    std::filesystem::path folder = builtPath(VELTO_SCREENS_DIR);
#else
    std::filesystem::path folder = std::filesystem::current_path() / "screens";
#endif
    std::filesystem::create_directories(folder);
    return folder;
}

// Renders the widget (a window, a page, a sheet) to <build>/screens/<name>.png and returns the
// file. The render is also a test: each fault of the widget's layout (a text cut off, siblings
// over each other, a part outside it; see LayoutCheck.h) fails the running test. Look at the
// pictures too: they are how a view is judged done.
inline std::filesystem::path saveScreen(QWidget& widget, const std::string& name) {
    widget.ensurePolished();
    // What the layouts still have to do runs first, as it would before a shown window paints:
    // a sheet that fits its height to new content does so on a layout request.
    settleLayouts({&widget});
    const QPixmap picture = widget.grab();
    expectSoundLayout(widget, name);
    std::filesystem::path file = screensFolder() / (name + ".png");
    if (!picture.save(QString::fromStdString(file.string()), "PNG")) return {};
    return file;
}

// Runs the turns of the event loop in which the lists build the rows near their view that
// are out of it, a screen's height of rows every second turn.
inline void settleLists() {
    for (int turn = 0; turn < 20; ++turn) QApplication::processEvents();
}

// The control Tab goes to from `control`: the next in the window's order that takes it now.
inline QWidget* nextTabStop(QWidget* control) {
    for (QWidget* next = control->nextInFocusChain(); next != control;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled())
            return next;
    }
    return nullptr;
}

// The names of the controls that got the keyboard while the model followed `write`, another
// writer's change ("nothing" where no control had it).
inline std::vector<std::string> keyboardMovesWhile(
    TemporaryLibrary& library, WorkspaceModel& model,
    const std::function<void(ContextState&)>& write) {
    std::vector<std::string> moves;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) {
            moves.push_back(to ? to->accessibleName().toStdString() : "nothing");
        });
    library.update(write);
    refreshAndWait(model);
    QApplication::processEvents();
    QObject::disconnect(watch);
    return moves;
}

}  // namespace velto::testing
#endif
