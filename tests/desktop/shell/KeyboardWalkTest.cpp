// A randomized walk of the keyboard over the real workspace window on a library of realistic
// size: every page, each tab of a class page, the agent pages, Settings, and the sheets the
// keyboard or a menu opens there (Add a Class, Log an Entry, Add Coursework, Add Web Link, New
// Local Agent Grant, the term and Edit sheets), pressed at random with Tab, Shift+Tab,
// Return, Enter, Space, Escape, the arrows, Page Up/Down, Home/End, the menu key and typed texts
// (dates good, impossible and partial, numbers, negative numbers, web addresses and not). After
// every key it checks the promises of KeyboardWalkInvariants.h: the keyboard on a live, named
// control in view, near where the student left it; Tab in the order shown; a field reached by
// Tab taking a value typed whole; nothing heard that is not showing; a sheet storing what its
// fields showed.
//
// Each run prints its seed. VELTO_WALK_SEED replays one seed; VELTO_WALK_KEYS sets the keys per
// run (the default round is short, for CI; VELTO_WALK_RUNS runs more seeds). A failure prints the
// seed, the keys pressed so far, the page and the promise broken.
//
// Each fault the walk meets is a fixed case below: a short sequence of keys run with the same
// checks, disabled while the fault is open. The walk steps round those faults, each only at its
// own place: the keys of kKnownFaults there.
//
// Return and Enter on a button are also checked for what the press did (KeyboardWalkPresses.h),
// and a sweep presses them on every button and row of each place, in turn.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalArrivals.h"
#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/classes/MaterialLibraryView.h"
#include "Velto_Desktop/classes/model/CourseSection.h"
#include "Velto_Desktop/lectures/LectureDetailView.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "capture/CaptureCoordinator.h"
#include "tests/desktop/shell/KeyboardWalkDates.h"
#include "tests/desktop/shell/KeyboardWalkInvariants.h"
#include "tests/desktop/shell/KeyboardWalkLibrary.h"
#include "tests/desktop/shell/KeyboardWalkPresses.h"
#include "tests/desktop/shell/KeyboardWalkWriter.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace keyboard_walk_test {

using namespace keyboard_walk;

// --- the keys -----------------------------------------------------------------------------------

struct Key {
    const char* name;
    int weight;  // how often the walk presses it, against the others
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    const char* typed = nullptr;  // a text typed key by key, in place of one key
};

const Key kTab{"Tab", 14, Qt::Key_Tab};
const Key kShiftTab{"Shift+Tab", 8, Qt::Key_Backtab, Qt::ShiftModifier};
const Key kReturn{"Return", 6, Qt::Key_Return};
const Key kEnter{"Enter", 3, Qt::Key_Enter, Qt::KeypadModifier};
const Key kSpace{"Space", 6, Qt::Key_Space};
const Key kEscape{"Escape", 3, Qt::Key_Escape};
const Key kUp{"Up", 4, Qt::Key_Up};
const Key kDown{"Down", 5, Qt::Key_Down};
const Key kLeft{"Left", 3, Qt::Key_Left};
const Key kRight{"Right", 3, Qt::Key_Right};
const Key kHome{"Home", 2, Qt::Key_Home};
const Key kEnd{"End", 2, Qt::Key_End};

const std::vector<Key> kKeys = {
    kTab,
    kShiftTab,
    kReturn,
    kEnter,
    kSpace,
    kEscape,
    kUp,
    kDown,
    kLeft,
    kRight,
    {"Page Up", 2, Qt::Key_PageUp},
    {"Page Down", 2, Qt::Key_PageDown},
    kHome,
    kEnd,
    {"Menu", 1, Qt::Key_Menu},
    {"a valid date", 2, Qt::Key_unknown, Qt::NoModifier, "2026-09-14"},
    {"a valid date and time", 1, Qt::Key_unknown, Qt::NoModifier, "2026-09-14 09:30"},
    {"an impossible date", 2, Qt::Key_unknown, Qt::NoModifier, "2031-13-45"},
    {"a day February lacks", 2, Qt::Key_unknown, Qt::NoModifier, "2027-02-30"},
    {"a partial date", 1, Qt::Key_unknown, Qt::NoModifier, "2026-0"},
    {"a number", 1, Qt::Key_unknown, Qt::NoModifier, "12"},
    {"a decimal number", 1, Qt::Key_unknown, Qt::NoModifier, "4.5"},
    {"a negative number", 1, Qt::Key_unknown, Qt::NoModifier, "-3"},
    {"a web address", 1, Qt::Key_unknown, Qt::NoModifier, "https://example.edu/syllabus"},
    {"no web address", 1, Qt::Key_unknown, Qt::NoModifier, "example dot edu"},
    {"another scheme", 1, Qt::Key_unknown, Qt::NoModifier, "ftp://files.example.edu"},
    {"words", 2, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"},
};

// True for a key that moves the keyboard from row to row of a list.
bool movesAlongLists(const Key& key) {
    static const Qt::Key kMoves[] = {Qt::Key_Home, Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown,
                                     Qt::Key_Up,   Qt::Key_Down, Qt::Key_Left,   Qt::Key_Right};
    return !key.typed &&
           std::find(std::begin(kMoves), std::end(kMoves), key.key) != std::end(kMoves);
}

bool typesText(const Key& key) {
    return key.typed != nullptr || key.key == Qt::Key_Space;
}

// True for a key that presses a button: Space (also as a character of a typed text), Return,
// Enter.
bool pressesButton(const Key& key) {
    return key.key == Qt::Key_Space || key.key == Qt::Key_Return || key.key == Qt::Key_Enter ||
           (key.typed && std::string_view(key.typed).find(' ') != std::string_view::npos);
}

// --- faults still open --------------------------------------------------------------------------

// Where the walk does not press a key, because it meets a fault being mended elsewhere; each has
// its fixed case below. Remove an entry once its fault is mended and its case enabled.
struct KnownFault {
    const char* name;
    std::function<bool(const Key&)> meets;  // true: this key, pressed now, meets the fault
};

QWidget* focused() {
    return QApplication::focusWidget();
}

// The control Shift+Tab goes to from `control`: the one before in the window's order.
QWidget* previousTabStop(QWidget* control) {
    for (QWidget* previous = control->previousInFocusChain(); previous != control;
         previous = previous->previousInFocusChain()) {
        if (isTabStop(previous) && previous->window() == control->window()) return previous;
    }
    return nullptr;
}

const std::vector<KnownFault> kKnownFaults = {};

// --- the walk -----------------------------------------------------------------------------------

// The workspace window on the walk's library, and Settings once asked for, as the app shows it.
class Workspace : public testing::WorkspaceWindowFixture<> {
  public:
    ::testing::AssertionResult open() {
        testing::buildWalkLibrary(library_.root());
        model_ = library_.startModel(host_);
        if (!model_->isReady())
            return ::testing::AssertionFailure() << "the model did not open the library: "
                                                 << model_->errorMessage().value_or("no message");
        ::testing::AssertionResult shown = showActiveWindow();
        if (!shown) return shown;
        QObject::connect(window_.get(), &WorkspaceWindow::settingsRequested, window_.get(), [this] {
            if (!settings_) settings_ = std::make_unique<DesktopSettingsView>(*model_);
            settings_->present(window_.get());
        });
        return ::testing::AssertionSuccess();
    }
    ~Workspace() {
        settings_.reset();
        window_.reset();
        model_.reset();
    }

    WorkspaceModel& model() const { return *model_; }
    testing::TemporaryLibrary& library() { return library_; }
    WorkspaceWindow& window() const { return *window_; }
    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }
    ClassContextView* classPage() const { return qobject_cast<ClassContextView*>(view().page()); }
    QDialog* sheet() const { return view().presenter().editorSheet(); }
    DesktopSettingsView* settings() const { return settings_.get(); }

  private:
    std::unique_ptr<DesktopSettingsView> settings_;
};

class Walker {
  public:
    Walker(Workspace& workspace, std::uint64_t seed) : workspace_(workspace), seed_(seed) {
        random_.seed(seed);
    }

    bool failed() const { return failed_; }

    // The random walk: `keys` keys, with a jump elsewhere (another page, tab or sheet) now and
    // then, as a student moves on.
    void walk(int keys) {
        while (pressed_ < keys && !failed_) {
            if (chance(1, 18) || keysHere_ > 60) {
                jump();
            } else if (datePickerWithKeyboard() ? chance(1, 2) : chance(1, 30)) {
                dateStep();
            } else if (chance(1, 15)) {
                anotherWriterCommits();
            } else {
                press(pickKey());
            }
        }
    }

    // Puts the keyboard on `control`, as a click would.
    void place(QWidget* control) {
        if (!control || failed_) return;
        log_.push_back("put the keyboard on " + describe(control));
        control->setFocus(Qt::OtherFocusReason);
        settle();
    }

    // Presses `key` where the keyboard is and checks every promise.
    void press(const Key& key) {
        if (failed_) return;
        Before before = beforeKey();
        dates_.beforeKey(QApplication::activePopupWidget()
                             ? std::nullopt
                             : textTyped(key.typed, key.key, key.modifiers));
        const std::unique_ptr<ButtonPress> buttonPress = watchButtonPress(key);
        log_.push_back(key.typed ? std::string("type \"") + key.typed + "\"" : key.name);
        {
            // A menu that runs an event loop of its own holds the key until it closes: the walk
            // goes on inside it, a key per turn of that loop.
            QTimer inside;
            inside.setInterval(0);
            QObject::connect(&inside, &QTimer::timeout, [this] { pressInsideMenu(); });
            inside.start();
            if (key.typed) {
                // Each character to where the keyboard is then: one may have closed what had it.
                for (const char character : std::string(key.typed))
                    QTest::keyClick(keyTarget(), character);
            } else {
                QTest::keyClick(keyTarget(), key.key, key.modifiers);
            }
        }
        ++pressed_;
        ++keysHere_;
        settle();
        check(key, before);
        if (buttonPress)
            verify("a button pressed by Return does what its name says",
                   buttonPress->didWhatItSays(workspace_.model()));
    }

    // From now on a menu opened by a key is left by Escape at once, its items unchosen: the
    // place stays as it was for the next button.
    void leaveMenusByEscape() { leaveMenusByEscape_ = true; }

    // Chooses a menu's item as Return on it would, and checks every promise.
    void choose(QAction& item) {
        if (failed_) return;
        Before before = beforeKey();
        dates_.beforeKey(std::nullopt);
        log_.push_back("choose \"" + str(item.text()) + "\" from its menu");
        item.trigger();
        settle();
        check(kReturn, before);
    }

    // What a key goes to: the menu open, else the control with the keyboard, else the window
    // in front.
    QWidget* keyTarget() const {
        if (QWidget* menu = QApplication::activePopupWidget()) return menu;
        if (QWidget* focus = QApplication::focusWidget()) return focus;
        if (QWidget* front = QApplication::activeWindow()) return front;
        return &workspace_.window();
    }

    // One key into the menu open while a key is still being handled: a move, a choice, or
    // Escape (always, once the walk has spent a while in it).
    void pressInsideMenu() {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu || failed_) return;
        static const Key* const kMenuKeys[] = {&kDown, &kDown, &kUp, &kReturn, &kEscape};
        const Key& key =
            leaveMenusByEscape_ || ++keysInMenu_ > 20 ? kEscape : *pickFrom<const Key*>(kMenuKeys);
        log_.push_back(std::string("in the menu: ") + key.name);
        QTest::keyClick(menu, key.key, key.modifiers);
        if (!QApplication::activePopupWidget()) keysInMenu_ = 0;
    }

    // Another writer (the agent bridge, a sync client) commits a change to what the walk's pages
    // show, and the app takes it in as its poll does. The keyboard stays with the student's
    // record, the page and an open sheet's typing stay, and only what the change shows is heard.
    // The change is in the library before the next key, so a sheet's save is compared with it.
    void anotherWriterCommits(std::optional<WriterChange> chosen = std::nullopt) {
        if (failed_) return;
        const KeyboardBeforeChange keyboard = keyboardBeforeChange();
        const std::optional<WorkspaceRoute> route = workspace_.model().selection();
        const std::string tab = classTab();
        const std::string pageBefore = page();
        const std::vector<FieldShown> fields = sheetFieldsShown(&workspace_.window());
        const std::map<QPointer<DatePicker>, QString> dateTexts = dateTextsNow();
        const std::int64_t pendingBefore = workspace_.model().index().pendingProposalCount();
        const WriterChange change =
            chosen ? *chosen
                   : writer_.pick(workspace_.model().state(),
                                  {route ? route->classID() : std::nullopt, keyboard.record});
        log_.push_back("another writer " + change.said);
        heard_.startKey();
        OtherWriter::commit(workspace_.library(), change);
        testing::pollAndWait(workspace_.model());
        settle();

        verify("the keyboard is on a live, named control in view", keyboardOnLiveControl());
        if (QApplication::activeWindow() != keyboard.keyboard.window)
            verify("another writer's change leaves the same window in front",
                   "the window in front went from " + describe(keyboard.keyboard.window) + " to " +
                       describe(QApplication::activeWindow()));
        if (workspace_.model().selection() != route || classTab() != tab)
            verify("another writer's change leaves the page shown",
                   "the page went from " + pageBefore + " to " + page());
        verify("the keyboard stays with its record, or goes to a neighbour's",
               keyboardFollowedItsRecord(keyboard));
        verify("an open sheet keeps what the student typed", sheetKeptItsFields(fields));
        std::vector<AnnouncementRecorder::Heard> heard = heard_.heard();
        announcements_ += int(heard.size());
        verify("proposals heard arriving are those the Review Proposals row counts",
               arrivalsHeardAsCounted(heard, pendingBefore));
        verify("nothing is heard that is not showing", heardOnlyWhatShows(heard));
        verify("a field that refuses a text keeps it", refusedFieldKeptText(dateTexts));
        ++writerChanges_;
    }

    // The sidebar's notice of proposals arriving takes no room: what it says shows as the count
    // on the Review Proposals row. Heard, it tells exactly how many the count rose by, and that
    // row shows the new count. Taken out of `heard`, which the other promises then check.
    Broken arrivalsHeardAsCounted(std::vector<AnnouncementRecorder::Heard>& heard,
                                  std::int64_t pendingBefore) const {
        WorkspaceSidebar& sidebar = workspace_.view().sidebar();
        const std::int64_t pending = workspace_.model().index().pendingProposalCount();
        Broken broken;
        std::erase_if(heard, [&](const AnnouncementRecorder::Heard& each) {
            if (!each.label || each.label->parentWidget() != &sidebar) return false;
            const QString counted =
                qt(proposalArrivalMessage(std::size_t(pending - pendingBefore)));
            QAbstractButton* review = sidebar.rowButton(WorkspaceRoute::review());
            if (pending <= pendingBefore || each.text != counted)
                broken = "heard \"" + str(each.text) + "\" while the count went from " +
                         std::to_string(pendingBefore) + " to " + std::to_string(pending);
            else if (!isLive(review) ||
                     !accessibleNameOf(review).contains(QString::number(pending)))
                broken = "heard \"" + str(each.text) + "\" while the Review Proposals row reads " +
                         describe(review);
            return true;
        });
        return broken;
    }

    // A check of the fixed cases' own, after the keys.
    void expect(bool holds, const std::string& promise) {
        if (!holds && !failed_) fail(promise);
    }

    // What the walk went through: the places (pages, tabs, sheets and windows in front), the
    // sheets it saw store a record, and the announcements it heard.
    std::string covered() const {
        return std::to_string(placesSeen_.size()) + " places, " + std::to_string(saves_) +
               " sheets saved, " + std::to_string(announcements_) + " announcements, " +
               std::to_string(writerChanges_) + " changes by another writer, " +
               std::to_string(datesEntered_) + " dates typed or pasted";
    }

    std::string skipped() const {
        std::string text;
        for (const auto& [name, count] : skipped_)
            text += std::string(text.empty() ? "" : ", ") + name + " " + std::to_string(count);
        return text.empty() ? "none" : text;
    }

  private:
    struct Before {
        KeyboardBefore keyboard;
        std::string page;
        std::optional<SheetShown> sheet;
        bool refusedTextShown = false;
        std::optional<ContextState> state;
        std::map<QPointer<DatePicker>, QString> dateTexts;
    };

    // The button that Return or Enter, pressed now, is to press; none for any other key, or
    // while a menu has the keys.
    std::unique_ptr<ButtonPress> watchButtonPress(const Key& key) const {
        if (key.typed || !opensWithKey(key.key) || QApplication::activePopupWidget())
            return nullptr;
        return ButtonPress::watch(workspace_.model());
    }

    bool chance(int in, int of) { return std::uniform_int_distribution<int>(1, of)(random_) <= in; }
    template <class Item>
    const Item& pickFrom(std::span<const Item> list) {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random_)];
    }

    const Key& pickKey() {
        int total = 0;
        for (const Key& key : kKeys) total += key.weight;
        for (int attempt = 0;; ++attempt) {
            int roll = std::uniform_int_distribution<int>(1, total)(random_);
            const Key* chosen = &kKeys.front();
            for (const Key& key : kKeys) {
                if ((roll -= key.weight) <= 0) {
                    chosen = &key;
                    break;
                }
            }
            const KnownFault* fault = knownFaultMet(*chosen);
            if (!fault || attempt > 20) return *chosen;
            ++skipped_[fault->name];
        }
    }

    static const KnownFault* knownFaultMet(const Key& key) {
        for (const KnownFault& fault : kKnownFaults)
            if (fault.meets(key)) return &fault;
        return nullptr;
    }

    // Somewhere else, as the student gets there: a sidebar row and Return, a tab of the class
    // page by the tab row's arrows, a button that opens a sheet, a shortcut, Settings.
    void jump() {
        keysHere_ = 0;
        // A sheet, a menu or Settings in front is left by the keyboard first.
        if (QApplication::activeWindow() != &workspace_.window() ||
            QApplication::activePopupWidget()) {
            press(kEscape);
            return;
        }
        switch (std::uniform_int_distribution<int>(0, 5)(random_)) {
            case 0:
            case 1:
                toSidebarPage();
                return;
            case 2:
                toClassTab();
                return;
            case 3:
                openSheetFromButton();
                return;
            case 4:
                press(chance(1, 2) ? Key{"Ctrl+Shift+N", 0, Qt::Key_N,
                                         Qt::ControlModifier | Qt::ShiftModifier}
                                   : Key{"Ctrl+J", 0, Qt::Key_J, Qt::ControlModifier});
                return;
            case 5:
                if (chance(1, 3)) {
                    place(workspace_.view().sidebar().settingsLink());
                    press(kSpace);
                } else {
                    toSidebarPage();
                }
                return;
        }
    }

    void toSidebarPage() {
        std::vector<WorkspaceRoute> routes = {WorkspaceRoute::welcome(), WorkspaceRoute::capture(),
                                              WorkspaceRoute::universityConnections(),
                                              WorkspaceRoute::connections(),
                                              WorkspaceRoute::review()};
        for (const Uuid& id : testing::walkClassIDs())
            routes.push_back(WorkspaceRoute::classDetail(id));
        QAbstractButton* row =
            workspace_.view().sidebar().rowButton(pickFrom<WorkspaceRoute>(routes));
        if (!row || !isLive(row)) return;
        place(row);
        press(kReturn);
    }

    void toClassTab() {
        ClassContextView* page = workspace_.classPage();
        if (!page) {
            toSidebarPage();
            return;
        }
        place(page->picker().tab(page->picker().selection()));
        press(kHome);
        const int steps = std::uniform_int_distribution<int>(0, 5)(random_);
        for (int step = 0; step < steps; ++step) press(kRight);
    }

    void openSheetFromButton() {
        static const QStringList kOpeners = {
            QStringLiteral("Add Web Link…"), QStringLiteral("Add Coursework…"),
            QStringLiteral("Log an Entry…"), QStringLiteral("New Local Agent Grant…"),
            QStringLiteral("New Class…"),    QStringLiteral("Edit"),
            QStringLiteral("Edit…")};
        std::vector<QAbstractButton*> openers;
        for (QAbstractButton* button : workspace_.window().findChildren<QAbstractButton*>())
            if (isLive(button) && kOpeners.contains(button->text()) &&
                button->visibleRegion().isEmpty() == false)
                openers.push_back(button);
        if (openers.empty()) {
            toClassTab();
            return;
        }
        place(pickFrom<QAbstractButton*>(openers));
        press(kSpace);
    }

    // --- date fields ------------------------------------------------------------------------

    // A step among the date fields: into one (opening a sheet that has one when none is in
    // front), or, with the keyboard in one, a prefix of a date typed or a date pasted, then
    // read as a student finishes: Return, Enter, Tab, or Tab and Save.
    void dateStep() {
        if (!datePickerWithKeyboard()) {
            toDateField();
            return;
        }
        if (chance(2, 3)) {
            typeDatePrefix();
        } else {
            pasteDate();
        }
        ++datesEntered_;
        if (chance(2, 3)) finishDate();
    }

    void typeDatePrefix() {
        const std::string whole = pickFrom<const char*>(kWalkDates);
        const std::size_t length =
            std::uniform_int_distribution<std::size_t>(1, whole.size())(random_);
        typedNow_ = whole.substr(0, length);
        press(
            {"a date, or the start of one", 0, Qt::Key_unknown, Qt::NoModifier, typedNow_.c_str()});
    }

    void pasteDate() {
        const QString copied = QString::fromUtf8(pickFrom<const char*>(kWalkPastes));
        QGuiApplication::clipboard()->setText(copied);
        log_.push_back("copy \"" + str(copied) + "\"");
        press(chance(1, 2) ? Key{"Ctrl+V", 0, Qt::Key_V, Qt::ControlModifier}
                           : Key{"Shift+Insert", 0, Qt::Key_Insert, Qt::ShiftModifier});
    }

    void finishDate() {
        switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
            case 0:
                press(kReturn);
                return;
            case 1:
                press(kEnter);
                return;
            case 2:
                press(kTab);
                return;
            default: {
                press(kTab);
                auto* sheet = qobject_cast<EditorFrame*>(QApplication::activeWindow());
                if (!sheet || !isLive(sheet->saveButton())) return;
                place(sheet->saveButton());
                press(kSpace);
                return;
            }
        }
    }

    // Into a date field of the window in front, as the keyboard gets there: Tab from the control
    // before it, Shift+Tab from the one after, a click at the start of its text, its mnemonic.
    // With none in front, a sheet that has one is opened over the workspace window first.
    void toDateField() {
        keysHere_ = 0;
        if (QApplication::activePopupWidget()) {
            press(kEscape);
            return;
        }
        std::vector<DatePicker*> pickers = shownDatePickers();
        if (pickers.empty()) {
            if (QApplication::activeWindow() != &workspace_.window()) {
                press(kEscape);
                return;
            }
            openDateSheet();
            pickers = shownDatePickers();
            if (pickers.empty()) return;
        }
        arriveAt(pickFrom<DatePicker*>(pickers));
    }

    static std::vector<DatePicker*> shownDatePickers() {
        std::vector<DatePicker*> pickers;
        if (QWidget* front = QApplication::activeWindow())
            for (DatePicker* picker : front->findChildren<DatePicker*>())
                if (isLive(picker) && !picker->visibleRegion().isEmpty()) pickers.push_back(picker);
        return pickers;
    }

    // A sheet with date fields, opened as its menu item or shortcut does, and its dates shown
    // by the keys a student presses: Space on "Add Term Dates" and "Limit by event time", the
    // arrows on "Deadline".
    void openDateSheet() {
        workspace_.model().setSelection(WorkspaceRoute::classDetail(testing::kLargeLibraryClassID));
        testing::settleLists();
        const int which = std::uniform_int_distribution<int>(0, 3)(random_);
        const WorkspaceEditor editors[] = {
            WorkspaceEditor::NewTerm{}, WorkspaceEditor::NewCoursework{},
            WorkspaceEditor::NewActivity{}, WorkspaceEditor::NewAgentGrant{}};
        log_.push_back(std::string("open ") +
                       (which == 0   ? "New Term"
                        : which == 1 ? "Add Coursework"
                        : which == 2 ? "Log an Entry"
                                     : "New Local Agent Grant") +
                       " on CS 161's page");
        workspace_.model().setPresentedEditor(editors[which]);
        QDialog* sheet = nullptr;
        testing::pumpUntil([&] {
            sheet = workspace_.sheet();
            return sheet && QApplication::activeWindow() == sheet;
        });
        settle();
        if (auto* term = qobject_cast<TermEditor*>(sheet)) {
            place(term->datesSwitch());
            press(kSpace);
        } else if (auto* coursework = qobject_cast<CourseworkEditor*>(sheet)) {
            // Date Only or Exact Time, one arrow press from "Unknown / None" apart.
            place(coursework->deadlinePicker());
            const int presses = 1 + std::uniform_int_distribution<int>(0, 1)(random_);
            for (int n = 0; n < presses; ++n) press(kDown);
        } else if (auto* grant = qobject_cast<NewAgentGrantView*>(sheet)) {
            place(grant->controls().timeLimitToggle());
            press(kSpace);
        }
    }

    void arriveAt(DatePicker* picker) {
        switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
            case 0:
                if (QWidget* before = previousTabStop(picker)) {
                    place(before);
                    press(kTab);
                    return;
                }
                break;
            case 1:
                if (QWidget* after = nextTabStop(picker)) {
                    place(after);
                    press(kShiftTab);
                    return;
                }
                break;
            case 2:
                arriveWithout("click at the start of " + describe(picker), [picker] {
                    QLineEdit* text = picker->textEditor();
                    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(3, text->height() / 2));
                });
                return;
            default:
                break;
        }
        arriveWithout("the mnemonic of " + describe(picker),
                      [picker] { picker->setFocus(Qt::ShortcutFocusReason); });
    }

    // The keyboard brought by something other than a key, with every promise checked after it.
    void arriveWithout(const std::string& what, const std::function<void()>& bring) {
        if (failed_) return;
        Before before = beforeKey();
        dates_.beforeKey(std::nullopt);
        log_.push_back(what);
        bring();
        settle();
        check({"(no key)", 0}, before);
    }

    // The control Tab goes to from `control`: the one after in the window's order.
    static QWidget* nextTabStop(QWidget* control) {
        for (QWidget* next = control->nextInFocusChain(); next != control;
             next = next->nextInFocusChain()) {
            if (isTabStop(next) && next->window() == control->window()) return next;
        }
        return nullptr;
    }

    // True for a key that reads a date field's text and leaves it as typed (taken or refused).
    static bool readsWhatWasTyped(const Key& key) {
        return key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab || key.key == Qt::Key_Return ||
               key.key == Qt::Key_Enter || key.key == Qt::Key_Left || key.key == Qt::Key_Right;
    }

    // The event loop run until the key's work has landed: the model's writes, the answer to a
    // recording's start, the lists' rows near the view, the widgets let go.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        testing::waitForLibraryWork(workspace_.model());
        waitForTheMicrophoneAnswer();
        testing::settleLists();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        standInForTheWindowManager();
    }

    // A start asks the sound server for the microphone off the window's thread; the keys go on
    // once it has answered (the program's own, where nothing listens: refused), however long
    // the answer takes to come back.
    void waitForTheMicrophoneAnswer() {
        const CaptureCoordinator* capture = workspace_.model().captureHandOff().coordinator();
        testing::pumpUntil(
            [capture] {
                return !capture || capture->state() != CaptureState::requestingPermission;
            },
            std::chrono::seconds(30));
    }

    // The offscreen platform has no window manager: a window that closes (Settings, a sheet, a
    // menu) leaves none in front, or the closed one, where a desktop's would put the window
    // under it in front again: the sheet still open over the workspace window, else that window.
    void standInForTheWindowManager() {
        if (QApplication::activePopupWidget()) return;
        if (QWidget* front = QApplication::activeWindow(); front && front->isVisible()) return;
        QWidget* under = &workspace_.window();
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            under = modal;
        if (!under->isVisible()) return;
        under->activateWindow();
        testing::pumpUntil([under] { return QApplication::activeWindow() == under; },
                           std::chrono::seconds(1));
        QApplication::processEvents();
    }

    // The tab of the class page shown, or none.
    std::string classTab() const {
        ClassContextView* page = workspace_.classPage();
        return page ? std::string(title(page->selectedTab())) : std::string();
    }

    std::string page() const {
        std::string text;
        const std::optional<WorkspaceRoute>& route = workspace_.model().selection();
        if (!route) {
            text = "no page";
        } else if (ClassContextView* page = workspace_.classPage()) {
            text = "class page " + str(page->navigationTitle()) + ", tab " +
                   std::string(title(page->selectedTab()));
        } else {
            text = str(workspace_.view().sidebar().shownTitle(*route));
        }
        if (QWidget* front = QApplication::activeWindow(); front && front != &workspace_.window())
            text += ", under " + std::string(front->metaObject()->className()) + " \"" +
                    str(front->windowTitle()) + "\"";
        return text;
    }

    Before beforeKey() {
        Before before;
        before.keyboard = keyboardNow();
        before.page = page();
        before.dateTexts = dateTextsNow();
        before.sheet = sheetShown(workspace_.sheet());
        if (before.sheet) {
            before.state = workspace_.model().state();
            for (DatePicker* picker : before.sheet->sheet->findChildren<DatePicker*>())
                if (picker->isVisible() && holdsRefusableText(*picker))
                    before.refusedTextShown = true;
        }
        heard_.startKey();
        return before;
    }

    void check(const Key& key, const Before& before) {
        placesSeen_.insert(page());
        verify("the keyboard is on a live, named control in view", keyboardOnLiveControl());
        const bool samePlace =
            QApplication::activeWindow() == before.keyboard.window && page() == before.page;
        if (samePlace)
            verify("the keyboard stays near where the student acted",
                   keyboardStayedNear(before.keyboard, movesAlongLists(key)));
        if (key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab) {
            verify("Tab goes in the order shown",
                   tabWentInShownOrder(before.keyboard, key.key == Qt::Key_Tab));
            verify("a field reached by Tab takes a value typed whole", fieldTakesWholeValue());
        }
        if (before.sheet && (!before.sheet->sheet || !before.sheet->sheet->isVisible())) {
            if (storedFor(*before.sheet, *before.state, workspace_.model().state())) ++saves_;
            verify("a sheet stores what its fields show",
                   storedWhatFieldsShowed(*before.sheet, before.refusedTextShown, *before.state,
                                          workspace_.model().state()));
        }
        const std::vector<AnnouncementRecorder::Heard> heard = heard_.heard();
        announcements_ += int(heard.size());
        verify("nothing is heard that is not showing", heardOnlyWhatShows(heard));
        verify("a field that refuses a text keeps it", refusedFieldKeptText(before.dateTexts));
        verify("a date field shows exactly what was typed into it",
               dates_.dateShowsWhatWasTyped(readsWhatWasTyped(key)));
        dates_.afterKey();
        if (QApplication::activeWindow() != before.keyboard.window) keysHere_ = 0;
    }

    void verify(const std::string& promise, const Broken& broken) {
        if (broken && !failed_) fail(promise + ": " + *broken);
    }

    void fail(const std::string& what) {
        failed_ = true;
        std::ostringstream keys;
        for (std::size_t n = 0; n < log_.size(); ++n) keys << "\n  " << (n + 1) << ". " << log_[n];
        ADD_FAILURE() << "keyboard walk, seed " << seed_ << " (VELTO_WALK_SEED=" << seed_
                      << "), after step " << log_.size() << " (" << log_.back() << ") on " << page()
                      << "\n  broken: " << what << "\nkeys so far:" << keys.str();
    }

    Workspace& workspace_;
    std::uint64_t seed_;
    std::mt19937_64 random_;
    AnnouncementRecorder heard_;
    std::vector<std::string> log_;
    std::map<std::string, int> skipped_;
    int pressed_ = 0;
    int keysHere_ = 0;
    int keysInMenu_ = 0;
    bool leaveMenusByEscape_ = false;
    std::set<std::string> placesSeen_;
    int saves_ = 0;
    int announcements_ = 0;
    OtherWriter writer_{random_};
    int writerChanges_ = 0;
    DateTyping dates_;
    std::string typedNow_;  // the text of the date step being typed
    int datesEntered_ = 0;
    bool failed_ = false;
};

// --- the random walk ----------------------------------------------------------------------------

constexpr int kDefaultKeys = 400;
constexpr int kDefaultRuns = 3;
constexpr std::uint64_t kFirstSeed = 1;

int fromEnvironment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : otherwise;
}

TEST(KeyboardWalkTest, EveryKeyKeepsTheKeyboardTheAnnouncementsAndTheSheetsTrue) {
    const char* replay = std::getenv("VELTO_WALK_SEED");
    const int keys = fromEnvironment("VELTO_WALK_KEYS", kDefaultKeys);
    const int runs = replay ? 1 : fromEnvironment("VELTO_WALK_RUNS", kDefaultRuns);
    const std::uint64_t first = replay ? std::strtoull(replay, nullptr, 10) : kFirstSeed;
    for (std::uint64_t seed = first; seed < first + std::uint64_t(runs); ++seed) {
        // Each seed in the zone of its own whose clocks skip a midnight or an hour.
        const char* zoneName = kWalkZones[seed % kWalkZones.size()];
        testing::ScopedEnvironment zone("TZ", std::string(zoneName));
        std::cout << "keyboard walk: seed " << seed << ", " << keys << " keys, in " << zoneName
                  << std::endl;
        Workspace workspace;
        ASSERT_TRUE(workspace.open());
        Walker walker(workspace, seed);
        walker.walk(keys);
        std::cout << "  walked through " << walker.covered() << std::endl;
        std::cout << "  keys stepped round at known faults: " << walker.skipped() << std::endl;
    }
}

// --- the faults it found ------------------------------------------------------------------------

class KeyboardWalkCaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(workspace_.open());
        walker_ = std::make_unique<Walker>(workspace_, 0);
    }

    // The sheet opened, in front.
    QDialog* openSheet(WorkspaceEditor editor) {
        workspace_.model().setPresentedEditor(editor);
        QDialog* sheet = nullptr;
        testing::pumpUntil([&] {
            sheet = workspace_.sheet();
            return sheet && QApplication::activeWindow() == sheet;
        });
        return sheet;
    }
    void openClassTab(CourseSection section) {
        workspace_.model().setSelection(WorkspaceRoute::classDetail(testing::kLargeLibraryClassID));
        QApplication::processEvents();
        workspace_.classPage()->picker().select(section);
        testing::settleLists();
    }

    Workspace workspace_;
    std::unique_ptr<Walker> walker_;
};

// A date the field refuses stays in it, said wrong beside it, and Return saves nothing.
TEST_F(KeyboardWalkCaseTest, ARefusedDateIsKeptAndReturnSavesNothing) {
    auto* sheet = qobject_cast<TermEditor*>(openSheet(WorkspaceEditor::NewTerm{}));
    ASSERT_NE(sheet, nullptr);
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Winter 2027"});
    walker_->place(sheet->datesSwitch());
    walker_->press(kSpace);
    walker_->place(sheet->startsField()->editor());
    walker_->press({"an impossible date", 0, Qt::Key_unknown, Qt::NoModifier, "2031-13-45"});
    walker_->press(kReturn);
}

// Add Coursework, Date Only chosen by its arrow, Tab into Due Date: an unfinished date typed
// there stays as typed, and Return saves nothing (it was once completed from the date shown and
// saved, 2027-03-18).
TEST_F(KeyboardWalkCaseTest, AnUnfinishedDateTypedIntoADueDateStaysAsTyped) {
    openClassTab(CourseSection::coursework);
    const QPointer<CourseworkEditor> sheet =
        qobject_cast<CourseworkEditor*>(openSheet(WorkspaceEditor::NewCoursework{}));
    ASSERT_NE(sheet, nullptr);
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
    walker_->place(sheet->deadlinePicker());
    walker_->press(kDown);
    walker_->press(kTab);
    walker_->expect(QApplication::focusWidget() == sheet->dueDateField()->editor(),
                    "Tab goes into Due Date");
    walker_->press(
        {"a date, or the start of one", 0, Qt::Key_unknown, Qt::NoModifier, "2027-03-1"});
    walker_->press(kReturn);
    walker_->expect(sheet && sheet->isVisible(), "Return on an unfinished date saves nothing");
}

// Log an Entry: a date pasted into Happened is read as typed, and Enter saves nothing while it
// is no date (it was once clamped to 2027-02-28 and saved); pasted with blanks and a line
// break around it, a date is taken and saved as it reads.
TEST_F(KeyboardWalkCaseTest, ADatePastedIntoHappenedIsReadAsTyped) {
    openClassTab(CourseSection::history);
    const QPointer<ActivityEditor> sheet =
        qobject_cast<ActivityEditor*>(openSheet(WorkspaceEditor::NewActivity{}));
    ASSERT_NE(sheet, nullptr);
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
    walker_->place(sheet->happenedField()->editor());
    QGuiApplication::clipboard()->setText(QStringLiteral("2027-02-29 10:00"));
    walker_->press({"Ctrl+V", 0, Qt::Key_V, Qt::ControlModifier});
    walker_->press(kEnter);
    walker_->expect(sheet && sheet->isVisible(),
                    "Enter on a pasted date that is none saves nothing");
    QGuiApplication::clipboard()->setText(QStringLiteral("  2027-02-28 10:00\n"));
    walker_->press({"Shift+Insert", 0, Qt::Key_Insert, Qt::ShiftModifier});
    walker_->press(kEnter);
}

// In Santiago, whose clocks skip midnight on 2026-09-06, a new term starting that day is saved
// with it; an exact deadline in the hour Los Angeles skips is refused, not moved to 03:00.
TEST_F(KeyboardWalkCaseTest, DaysAndHoursTheClocksSkip) {
    {
        testing::ScopedEnvironment zone("TZ", std::string("America/Santiago"));
        const QPointer<TermEditor> term =
            qobject_cast<TermEditor*>(openSheet(WorkspaceEditor::NewTerm{}));
        ASSERT_NE(term, nullptr);
        walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Spring 2026"});
        walker_->place(term->datesSwitch());
        walker_->press(kSpace);
        walker_->place(term->startsField()->editor());
        walker_->press({"a date", 0, Qt::Key_unknown, Qt::NoModifier, "2026-09-06"});
        walker_->press(kReturn);
        walker_->expect(!term || !term->isVisible(), "the term is saved");
    }
    testing::ScopedEnvironment zone("TZ", std::string("America/Los_Angeles"));
    openClassTab(CourseSection::coursework);
    const QPointer<CourseworkEditor> sheet =
        qobject_cast<CourseworkEditor*>(openSheet(WorkspaceEditor::NewCoursework{}));
    ASSERT_NE(sheet, nullptr);
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
    walker_->place(sheet->deadlinePicker());
    walker_->press(kDown);
    walker_->press(kDown);
    walker_->place(sheet->dueField()->editor());
    walker_->press({"a date and time", 0, Qt::Key_unknown, Qt::NoModifier, "2027-03-14 02:30"});
    walker_->press(kTab);
    walker_->expect(!sheet->saveButton()->isEnabled(), "Save is off over a skipped hour");
    walker_->press(kShiftTab);
    walker_->press({"a date and time", 0, Qt::Key_unknown, Qt::NoModifier, "2027-03-14 03:30"});
    walker_->press(kReturn);
    walker_->expect(!sheet || !sheet->isVisible(), "the coursework is saved");
}

// Shift+Tab into a date field leaves it ready for a whole date typed, as Tab does.
TEST_F(KeyboardWalkCaseTest, ShiftTabIntoADateFieldTakesAWholeDate) {
    auto* sheet = qobject_cast<TermEditor*>(openSheet(WorkspaceEditor::NewTerm{}));
    ASSERT_NE(sheet, nullptr);
    walker_->place(sheet->datesSwitch());
    walker_->press(kSpace);
    walker_->place(sheet->endsField()->editor());
    walker_->press(kShiftTab);
}

// Dismissing the notice leaves the keyboard on the page under it, on the banner's neighbour in
// the order the page shows, not in the sidebar.
TEST_F(KeyboardWalkCaseTest, DismissingTheNoticeLeavesTheKeyboardOnThePage) {
    openClassTab(CourseSection::materials);
    workspace_.model().setNotice("Imported 1 material.");
    testing::settleLists();
    auto* dismiss = workspace_.view().findChild<QToolButton*>(QStringLiteral("dismissNotice"));
    ASSERT_NE(dismiss, nullptr);
    walker_->place(dismiss);
    walker_->press(kSpace);
}

// Enter on a lecture in the list opens it, as Return does.
TEST_F(KeyboardWalkCaseTest, EnterOnALectureOpensIt) {
    openClassTab(CourseSection::lectures);
    auto* lectures = workspace_.classPage()->findChild<LectureLibraryView*>();
    ASSERT_NE(lectures, nullptr);
    // Arriving, the keyboard is on the first lecture, not yet opened.
    walker_->place(lectures->list());
    const QModelIndex current = lectures->list()->currentIndex();
    walker_->press(kEnter);
    walker_->expect(current.isValid() && lectures->list()->selectionModel()->isSelected(current) &&
                        lectures->detail() != nullptr && lectures->detail()->isVisible(),
                    "Enter on a lecture opens its detail");
}

// Tab goes through a coursework card's links before its Edit button, as they show, also when
// the links came after the card was shown (another writer added a submission link). This case
// passes today on the offscreen platform: the order fault did not show in these two cards.
TEST_F(KeyboardWalkCaseTest, TabGoesThroughACourseworkCardAsItShows) {
    openClassTab(CourseSection::coursework);
    const Uuid firstItemID = fixtures::uuid(0x2500);
    workspace_.library().update([&](ContextState& state) {
        for (CourseworkItem& item : state.coursework)
            if (item.id == firstItemID)
                item.submissionURL = Text("https://canvas.example.edu/courses/1/assignments/1");
    });
    testing::refreshAndWait(workspace_.model());
    testing::settleLists();
    for (const Uuid& itemID : {firstItemID, testing::kWalkLinkedCourseworkID}) {
        QWidget* card =
            workspace_.classPage()->findChild<QWidget*>(QString::fromStdString(itemID.string()));
        ASSERT_NE(card, nullptr);
        std::vector<QWidget*> controls;
        for (QWidget* each : card->findChildren<QWidget*>())
            if (isTabStop(each)) controls.push_back(each);
        ASSERT_GE(controls.size(), 2u);
        std::sort(controls.begin(), controls.end(), shownBefore);
        walker_->place(controls.front());
        for (std::size_t n = 1; n < controls.size(); ++n) walker_->press(kTab);
        for (std::size_t n = 1; n < controls.size(); ++n) walker_->press(kShiftTab);
    }
}

// Add a Class, opened from the keyboard, says nothing it does not show: its credits note is
// heard only once a refused value shows it.
TEST_F(KeyboardWalkCaseTest, AddAClassSaysOnlyWhatShows) {
    walker_->place(workspace_.view().sidebar().rowButton(WorkspaceRoute::welcome()));
    walker_->press({"Ctrl+Shift+N", 0, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier});
    auto* sheet = qobject_cast<ClassEditor*>(workspace_.sheet());
    ASSERT_NE(sheet, nullptr);
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
    walker_->place(sheet->detailsToggle());
    walker_->press(kSpace);
    walker_->place(sheet->creditsField());
    walker_->press({"a negative number", 0, Qt::Key_unknown, Qt::NoModifier, "-3"});
    walker_->press(kTab);
}

// Add Web Link, opened from the keyboard, says nothing it does not show: its address hint is
// heard only as it shows.
TEST_F(KeyboardWalkCaseTest, AddWebLinkSaysOnlyWhatShows) {
    openClassTab(CourseSection::materials);
    QAction* addWebLink = nullptr;
    for (QAction* each : workspace_.classPage()->findChildren<QAction*>())
        if (each->text() == QStringLiteral("Add Web Link…")) addWebLink = each;
    ASSERT_NE(addWebLink, nullptr);
    walker_->choose(*addWebLink);
    auto* sheet = qobject_cast<WebLinkEditor*>(workspace_.sheet());
    ASSERT_NE(sheet, nullptr);
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
    walker_->press(kTab);
    walker_->press({"no web address", 0, Qt::Key_unknown, Qt::NoModifier, "example dot edu"});
    walker_->press(kReturn);
}

// Found by the walk (seed 1): Shift+Tab from the sidebar's first row goes round to the home
// page's last control, which stays below the view.
TEST_F(KeyboardWalkCaseTest, ShiftTabRoundToTheHomePageShowsItsLastControl) {
    workspace_.model().setSelection(WorkspaceRoute::welcome());
    testing::settleLists();
    walker_->place(workspace_.view().sidebar().rowButton(WorkspaceRoute::welcome()));
    walker_->press(kShiftTab);
}

// Found by the walk (seed 7): "Set Up Google Drive Folder" pressed leaves the keyboard on the
// page, not on the sidebar's first row.
TEST_F(KeyboardWalkCaseTest, SettingUpTheDriveFolderLeavesTheKeyboardOnThePage) {
    openClassTab(CourseSection::materials);
    QAbstractButton* setUp = nullptr;
    for (QAbstractButton* each : workspace_.classPage()->findChildren<QAbstractButton*>())
        if (isLive(each) && accessibleNameOf(each) == QLatin1String("Set Up Google Drive Folder"))
            setUp = each;
    ASSERT_NE(setUp, nullptr);
    walker_->place(setUp);
    walker_->press(kSpace);
}

// Found by the walk (seed 18): Page Down on a field of New Local Agent Grant scrolls the form and
// leaves the field with the keyboard out of view.
TEST_F(KeyboardWalkCaseTest, PageDownInASheetKeepsTheFieldWithTheKeyboardInView) {
    auto* sheet = qobject_cast<NewAgentGrantView*>(openSheet(WorkspaceEditor::NewAgentGrant{}));
    ASSERT_NE(sheet, nullptr);
    walker_->place(sheet->nameField());
    walker_->press({"Page Down", 0, Qt::Key_PageDown});
    walker_->press({"Page Down", 0, Qt::Key_PageDown});
}

// Found by the walk (seed 12): Return on another class's row in the sidebar, after a search on
// the class page, is heard as "No Results for" that search from the page being left.
TEST_F(KeyboardWalkCaseTest, LeavingASearchsPageSaysNothingOfIt) {
    openClassTab(CourseSection::search);
    auto* search = workspace_.classPage()->findChild<ClassSearchView*>();
    ASSERT_NE(search, nullptr);
    walker_->place(search->searchField());
    walker_->press(kSpace);
    walker_->press(kReturn);
    walker_->expect(workspace_.model().search().hasRun(), "Return searches");
    const Uuid anotherClass = testing::walkClassIDs().at(1);
    walker_->place(
        workspace_.view().sidebar().rowButton(WorkspaceRoute::classDetail(anotherClass)));
    walker_->press(kReturn);
}

// Found by the walk (seed 7, 600 keys): a class archived from its page after the sidebar had
// scrolled down to its row to give it the keyboard. The sidebar let the row go and scrolled
// back up to "Class Library", measuring on the way the place of the row it had let go: the app
// crashed.
TEST_F(KeyboardWalkCaseTest, ArchivingAClassFromItsPageAfterItsRowHadTheKeyboard) {
    const WorkspaceRoute route = WorkspaceRoute::classDetail(testing::walkClassIDs().at(2));
    walker_->place(workspace_.view().sidebar().rowButton(route));
    walker_->press(kReturn);
    ASSERT_NE(workspace_.classPage(), nullptr);
    auto* actions = workspace_.classPage()->findChild<QToolButton*>(QStringLiteral("classActions"));
    ASSERT_TRUE(actions && actions->menu());
    walker_->place(actions);
    // The menu's items are made as it opens.
    emit actions->menu()->aboutToShow();
    QAction* archive = nullptr;
    for (QAction* each : actions->menu()->actions())
        if (each->text() == QStringLiteral("Archive Class")) archive = each;
    ASSERT_NE(archive, nullptr);
    walker_->choose(*archive);
    walker_->expect(workspace_.model().selection() == WorkspaceRoute::welcome(),
                    "the home page is shown");
}

// --- Return and Enter on buttons ---------------------------------------------------------------

// Each case presses Return or Enter on a button as the student found it, with the walk's checks
// and its promise that a button pressed by Return does what its name says (KeyboardWalkPresses.h).
class KeyboardWalkReturnTest : public KeyboardWalkCaseTest {
  protected:
    // Tab from where the keyboard is until it is on `control`, as the student gets there.
    ::testing::AssertionResult tabTo(QWidget* control) {
        for (int step = 0; step < 60 && focused() != control; ++step) walker_->press(kTab);
        if (focused() == control) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Tab never reached " << describe(control);
    }
};

// Log an Entry and Add a Class with a title typed: Tab to "Cancel", heard as "Cancel push
// button", and Return or Enter: the sheet closes and nothing is stored. The entry was stored in
// the history, which cannot be deleted.
TEST_F(KeyboardWalkReturnTest, ReturnOnCancelClosesTheSheetAndStoresNothing) {
    openClassTab(CourseSection::history);
    const std::pair<const char*, WorkspaceEditor> sheets[] = {
        {"Log an Entry", WorkspaceEditor::NewActivity{}},
        {"Add a Class", WorkspaceEditor::NewClass{}},
    };
    for (const auto& [name, editor] : sheets) {
        for (const Key& key : {kReturn, kEnter}) {
            SCOPED_TRACE(std::string(name) + ", " + key.name);
            auto* sheet = qobject_cast<EditorFrame*>(openSheet(editor));
            ASSERT_NE(sheet, nullptr);
            const std::uint64_t revision = workspace_.model().state().revision;
            walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
            ASSERT_TRUE(tabTo(sheet->cancelButton()));
            walker_->press(key);
            walker_->expect(!workspace_.sheet() || !workspace_.sheet()->isVisible(),
                            "the sheet closed");
            walker_->expect(workspace_.model().state().revision == revision, "nothing stored");
        }
    }
}

// A search result with the keyboard opens with Return or Enter, and the page of results stays:
// Return searched again over the whole tab, heard as "Results 1–2 of 2" once more, and from a
// later page went back to the first.
TEST_F(KeyboardWalkReturnTest, ReturnOnASearchResultOpensIt) {
    openClassTab(CourseSection::search);
    auto* search = workspace_.classPage()->findChild<ClassSearchView*>();
    ASSERT_NE(search, nullptr);
    walker_->place(search->searchField());
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Notes"});
    walker_->press(kReturn);
    ASSERT_GE(search->resultRows().size(), 2u);
    for (const Key& key : {kReturn, kEnter}) {
        SCOPED_TRACE(key.name);
        const SourceCitation second = workspace_.model().search().results()[1].citation;
        walker_->place(search->resultRows()[1]);
        walker_->press(key);
        walker_->expect(workspace_.model().presentedCitation() == second,
                        "the result opened in the reader");
        walker_->press(kEscape);
    }
}

// The window's buttons answer Return and Enter as they answer Space: "Add Coursework…" opens its
// sheet, "Class actions" its menu, and "Agent connections" on the home page its page. They did
// nothing, and nothing was heard.
TEST_F(KeyboardWalkReturnTest, ReturnAndEnterPressTheWindowsButtons) {
    walker_->leaveMenusByEscape();
    for (const Key& key : {kReturn, kEnter}) {
        SCOPED_TRACE(key.name);
        openClassTab(CourseSection::coursework);
        QAbstractButton* add = nullptr;
        for (QAbstractButton* each : workspace_.classPage()->findChildren<QAbstractButton*>())
            if (isLive(each) && each->text() == QStringLiteral("Add Coursework…")) add = each;
        ASSERT_NE(add, nullptr);
        walker_->place(add);
        walker_->press(key);
        walker_->expect(qobject_cast<CourseworkEditor*>(workspace_.sheet()) &&
                            QApplication::activeWindow() == workspace_.sheet(),
                        "Add Coursework is in front");
        walker_->press(kEscape);

        QAbstractButton* actions = nullptr;
        for (QAbstractButton* each : workspace_.classPage()->findChildren<QAbstractButton*>())
            if (isLive(each) && accessibleNameOf(each) == QStringLiteral("Class actions"))
                actions = each;
        ASSERT_NE(actions, nullptr);
        walker_->place(actions);
        walker_->press(key);  // the menu opens, and Escape leaves it

        workspace_.model().setSelection(WorkspaceRoute::welcome());
        testing::settleLists();
        QAbstractButton* agents = nullptr;
        for (QAbstractButton* each : workspace_.view().page()->findChildren<QAbstractButton*>())
            if (isLive(each) && each->text() == QStringLiteral("Agent connections")) agents = each;
        ASSERT_NE(agents, nullptr);
        walker_->place(agents);
        walker_->press(key);
        walker_->expect(workspace_.model().selection() == WorkspaceRoute::connections(),
                        "the Agent Connections page is shown");
    }
}

// Return and Enter on every button and row the keyboard reaches, place by place (the sidebar,
// each page, each tab of a class, the sheets, Settings): the place is shown afresh before each,
// and whatever the key opened is left by Escape.
class KeyboardWalkEveryButtonTest : public KeyboardWalkReturnTest {
  protected:
    struct Place {
        std::string name;
        std::function<void()> show;
        std::function<QWidget*()> part;  // where its buttons are
    };

    std::vector<Place> places() {
        std::vector<Place> places;
        WorkspaceView& view = workspace_.view();
        const auto page = [&view] { return view.page(); };
        places.push_back({"the sidebar", [this] { showRoute(WorkspaceRoute::welcome()); },
                          [&view] { return &view.sidebar(); }});
        const std::pair<const char*, WorkspaceRoute> pages[] = {
            {"Class Library", WorkspaceRoute::welcome()},
            {"Capture", WorkspaceRoute::capture()},
            {"Connections", WorkspaceRoute::universityConnections()},
            {"Agent Connections", WorkspaceRoute::connections()},
            {"Review Proposals", WorkspaceRoute::review()},
        };
        for (const auto& [name, route] : pages)
            places.push_back({name, [this, route] { showRoute(route); }, page});
        for (const CourseSection section : kCourseSections)
            places.push_back({"the class's " + std::string(title(section)),
                              [this, section] { showTab(section); }, page});
        const std::pair<const char*, WorkspaceEditor> sheets[] = {
            {"Log an Entry", WorkspaceEditor::NewActivity{}},
            {"Add Coursework", WorkspaceEditor::NewCoursework{}},
            {"Add a Class", WorkspaceEditor::NewClass{}},
            {"New Term", WorkspaceEditor::NewTerm{}},
            {"New Local Agent Grant", WorkspaceEditor::NewAgentGrant{}},
            {"Edit Class", WorkspaceEditor::EditClass{testing::kLargeLibraryClassID}},
        };
        for (const auto& [name, editor] : sheets)
            places.push_back({name,
                              [this, editor] {
                                  showTab(CourseSection::materials);
                                  openSheet(editor);
                              },
                              [this] { return static_cast<QWidget*>(workspace_.sheet()); }});
        places.push_back({"Settings",
                          [this, &view] {
                              showRoute(WorkspaceRoute::welcome());
                              view.sidebar().settingsLink()->setFocus(Qt::OtherFocusReason);
                              QTest::keyClick(view.sidebar().settingsLink(), Qt::Key_Space);
                              testing::settleLists();
                          },
                          [this] { return static_cast<QWidget*>(workspace_.settings()); }});
        return places;
    }

    // Whatever is open over the workspace window (a sheet, a menu, Settings) is left by Escape.
    void backToTheWindow() {
        for (int step = 0; step < 6 && !walker_->failed(); ++step) {
            if (!QApplication::activePopupWidget() &&
                QApplication::activeWindow() == &workspace_.window())
                return;
            walker_->press(kEscape);
        }
    }

    void showRoute(const WorkspaceRoute& route) {
        workspace_.model().setSelection(route);
        testing::settleLists();
    }
    void showTab(CourseSection section) {
        openClassTab(section);
        // The search tab shows a page of results, whose rows are pressed too.
        auto* search = workspace_.classPage()->findChild<ClassSearchView*>();
        if (search && search->resultRows().empty()) {
            search->searchField()->setText(QStringLiteral("Notes"));
            search->searchButton()->click();
            testing::settleLists();
        }
    }

    // The buttons Return presses in `part`, in the order they show.
    static std::vector<QAbstractButton*> buttonsIn(QWidget* part) {
        std::vector<QAbstractButton*> buttons;
        if (!part) return buttons;
        for (const QPointer<QWidget>& stop : tabStopsAsShown(part->window()))
            if (QAbstractButton* button = buttonReturnPresses(stop);
                button && part->isAncestorOf(button))
                buttons.push_back(button);
        return buttons;
    }
};

TEST_F(KeyboardWalkEveryButtonTest, ReturnAndEnterOnEveryButtonDoWhatItsNameSays) {
    // The first buttons of each place: its own, then the first rows of its lists.
    constexpr std::size_t kButtonsAPlace = 24;
    walker_->leaveMenusByEscape();
    std::size_t pressed = 0;
    for (const Place& place : places()) {
        SCOPED_TRACE(place.name);
        for (std::size_t n = 0; n < kButtonsAPlace && !walker_->failed(); ++n) {
            backToTheWindow();
            place.show();
            const std::vector<QAbstractButton*> buttons = buttonsIn(place.part());
            if (n >= buttons.size()) break;
            walker_->place(buttons[n]);
            walker_->press(n % 2 == 0 ? kReturn : kEnter);
            ++pressed;
        }
    }
    std::cout << "  Return or Enter on " << pressed << " buttons" << std::endl;
}

// --- another writer's changes -------------------------------------------------------------------

// Each case puts the student somewhere, then another writer changes what shows there, with the
// walk's checks after the change and after any key the case presses then.
class KeyboardWalkWriterTest : public KeyboardWalkCaseTest {
  public:
    // The `n`th record shown in the page, from 0: the records of its controls, as they show.
    std::optional<Uuid> recordShown(std::size_t n) const {
        std::vector<Uuid> records;
        for (const QPointer<QWidget>& stop : tabStopsAsShown(&workspace_.window())) {
            if (!stop || partOf(stop) != partOf(workspace_.view().page())) continue;
            const std::optional<Uuid> record = recordOf(stop);
            if (record && std::find(records.begin(), records.end(), *record) == records.end())
                records.push_back(*record);
        }
        return n < records.size() ? std::optional<Uuid>(records[n]) : std::nullopt;
    }

    // The first control of `record`'s row that Tab stops at, as they show.
    QWidget* controlOf(const Uuid& record) const {
        for (const QPointer<QWidget>& stop : tabStopsAsShown(QApplication::activeWindow()))
            if (recordOf(stop) == record) return stop;
        return nullptr;
    }

    void commit(std::string said, std::function<void(ContextState&)> write) {
        walker_->anotherWriterCommits(WriterChange{std::move(said), {}, std::move(write)});
    }
};

// The keyboard on a material's row; another writer files that material under another class:
// the keyboard goes to the neighbouring row on the page.
TEST_F(KeyboardWalkWriterTest, AMaterialMovedAwayHandsTheKeyboardToItsNeighbour) {
    openClassTab(CourseSection::materials);
    const std::optional<Uuid> material = recordShown(2);
    ASSERT_TRUE(material);
    ASSERT_NE(controlOf(*material), nullptr);
    walker_->place(controlOf(*material));
    commit("moves the material with the keyboard to another class", [&](ContextState& state) {
        for (SourceMaterial& each : state.materials)
            if (each.id == *material) each.classID = testing::walkClassIDs().back();
    });
    walker_->expect(recordOf(focused()) != material, "the material's row is gone");
}

// The keyboard on a row; another writer adds a row beside it, or changes the record it is on:
// the keyboard stays on that record's row.
TEST_F(KeyboardWalkWriterTest, ARowChangedOrJoinedKeepsTheKeyboard) {
    openClassTab(CourseSection::materials);
    std::optional<Uuid> record = recordShown(1);
    ASSERT_TRUE(record);
    ASSERT_NE(controlOf(*record), nullptr);
    walker_->place(controlOf(*record));
    walker_->anotherWriterCommits(materialAdded(testing::kLargeLibraryClassID,
                                                fixtures::uuid(0x7100000),
                                                fixtures::uuid(0x7100001), "Reading Pack"));
    walker_->expect(recordOf(focused()) == record, "the keyboard is on the same material");

    openClassTab(CourseSection::coursework);
    record = recordShown(0);
    ASSERT_TRUE(record);
    ASSERT_NE(controlOf(*record), nullptr);
    walker_->place(controlOf(*record));
    commit("moves the due date of the coursework with the keyboard", [&](ContextState& state) {
        for (CourseworkItem& each : state.coursework) {
            if (each.id != *record) continue;
            each.due = AcademicDeadline::timed(
                Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 7 * 86'400.0},
                Text(AcademicTerm::defaultTimeZoneID));
            ++each.version;
        }
    });

    workspace_.model().setSelection(WorkspaceRoute::review());
    testing::settleLists();
    record = recordShown(0);
    ASSERT_TRUE(record);
    ASSERT_NE(controlOf(*record), nullptr);
    walker_->place(controlOf(*record));
    commit("proposes a summary", [](ContextState& state) {
        AgentProposal proposal =
            fixtures::proposal(fixtures::uuid(0x7100010), testing::kLargeLibraryClassID);
        proposal.title = Text("Summary of reading 1");
        state.proposals.push_back(proposal);
    });
    walker_->expect(recordOf(focused()) == record, "the keyboard is on the same proposal");
}

// Edit Class open with a name typed; another writer renames the class: the sheet keeps the name
// typed, and Return stores what the sheet shows.
TEST_F(KeyboardWalkWriterTest, ASheetKeepsWhatWasTypedWhenItsRecordChanges) {
    openClassTab(CourseSection::materials);
    auto* sheet = qobject_cast<ClassEditor*>(
        openSheet(WorkspaceEditor::EditClass{testing::kLargeLibraryClassID}));
    ASSERT_NE(sheet, nullptr);
    walker_->place(sheet->titleField());
    walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
    commit("renames the class", [](ContextState& state) {
        for (ClassEnrollment& each : state.classes)
            if (each.id == testing::kLargeLibraryClassID) each.title = Text("CS 161 Seminar");
    });
    walker_->press(kReturn);
}

// The keyboard on a class's row in the sidebar; another writer renames that class: the keyboard
// stays on the row.
TEST_F(KeyboardWalkWriterTest, AClassRenamedKeepsTheKeyboardOnItsRow) {
    const WorkspaceRoute route = WorkspaceRoute::classDetail(testing::walkClassIDs()[1]);
    QAbstractButton* row = workspace_.view().sidebar().rowButton(route);
    ASSERT_NE(row, nullptr);
    walker_->place(row);
    commit("renames the class with the keyboard", [&](ContextState& state) {
        for (ClassEnrollment& each : state.classes)
            if (each.id == *route.classID()) each.title = Text("MATH 51 Honors");
    });
    walker_->expect(focused() == workspace_.view().sidebar().rowButton(route),
                    "the keyboard is on the renamed class's row");
}

// Found by the walk (seed 1): with a filter that matches nothing, "Clear Filter" pressed brings
// the list back and leaves the keyboard on its scroll area, which has no name, in a class of a
// few materials (another writer had just added its first) as in the large one.
TEST_F(KeyboardWalkWriterTest, ClearingTheFilterLeavesTheKeyboardOnTheList) {
    const Uuid fewMaterials = testing::walkClassIDs()[7];
    walker_->anotherWriterCommits(materialAdded(fewMaterials, fixtures::uuid(0x7100000),
                                                fixtures::uuid(0x7100001), "Reading Pack"));
    for (const Uuid& classID : {fewMaterials, testing::kLargeLibraryClassID}) {
        workspace_.model().setSelection(WorkspaceRoute::classDetail(classID));
        QApplication::processEvents();
        workspace_.classPage()->picker().select(CourseSection::materials);
        testing::settleLists();
        auto* library = workspace_.classPage()->findChild<MaterialLibraryView*>();
        ASSERT_NE(library, nullptr);
        walker_->place(library->filterField());
        walker_->press({"words", 0, Qt::Key_unknown, Qt::NoModifier, "Week 3 notes"});
        QAbstractButton* clear = nullptr;
        for (QAbstractButton* each : library->findChildren<QAbstractButton*>())
            if (isLive(each) && each->text() == QLatin1String("Clear Filter")) clear = each;
        ASSERT_NE(clear, nullptr);
        walker_->place(clear);
        walker_->press(kSpace);
    }
}

// Found by the walk (seed 38): another writer revoked the first grant and added others; Home on a
// later grant's card put the keyboard on a switch of the revoked grant's card, which hides them.
// Home and End go to a card's first control that shows: the revoked card itself.
TEST_F(KeyboardWalkWriterTest, HomeOverARevokedGrantGoesToItsCard) {
    commit("revokes the grant of CS 161 and MATH 51", [](ContextState& state) {
        AgentGrant& grant = state.grants.front();
        grant.revokedAt = Instant{grant.createdAt.secondsSinceReferenceDate + 3600};
    });
    commit("grants Claude two more classes", [](ContextState& state) {
        for (std::size_t n = 0; n < 2; ++n)
            state.grants.push_back(fixtures::grant(fixtures::uuid(0x7200000 + n),
                                                   state.connections.front().id,
                                                   {state.classes[3 + n].id}));
    });
    workspace_.model().setSelection(WorkspaceRoute::connections());
    testing::settleLists();
    std::vector<QAbstractButton*> revokes;
    for (QAbstractButton* each : workspace_.view().page()->findChildren<QAbstractButton*>())
        if (isLive(each) && accessibleNameOf(each).startsWith(QLatin1String("Revoke access")))
            revokes.push_back(each);
    ASSERT_EQ(revokes.size(), 2u);
    walker_->place(revokes.back());
    walker_->press(kHome);
    walker_->press(kEnd);
    walker_->press(kHome);
}

}  // namespace keyboard_walk_test
}  // namespace velto
