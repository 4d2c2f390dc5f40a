// The Drive-folder controls of a class: the controls of each state and what they do, the
// identifiers that may become a folder address, the same actions in the class menu, and
// pictures of each state in the light and dark looks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <string>

#include "Velto_Desktop/classes/ClassMenuItems.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ClassDriveFolderActions.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace class_drive_folder_actions_test {

// Checks which Drive-folder controls a class offers in three states: no folder record, a record
// without a folder identifier, and a record with one. The fixture's open() writes a class in the
// wanted state, builds a model on the library with an empty secret store, and the tests then
// compare the button row with the menu entries for the same class. Clicks go through the model to
// a fake host that records page openings. A parameterized suite at the end draws each state in two
// looks and saves the pictures.
const Uuid kClassID = fixtures::uuid(11);

// The visible controls' labels, left to right.
QStringList controls(const QWidget& actions) {
    // isVisibleTo asks whether a button would show if its parent did. Most tests never show the
    // parent, so isVisible would be false for every button.
    QStringList labels;
    for (const QPushButton* button : actions.findChildren<QPushButton*>())
        if (button->isVisibleTo(&actions)) labels << button->text();
    return labels;
}

// Returns null when no visible button has exactly this label. Callers click the result directly,
// so they must ask for a control that the current state offers.
QPushButton* control(const QWidget& actions, const char* label) {
    for (QPushButton* button : actions.findChildren<QPushButton*>())
        if (button->isVisibleTo(&actions) && button->text() == QString::fromUtf8(label))
            return button;
    return nullptr;
}

// Keeps the menu's order, so a comparison also checks the sequence; separators are dropped and
// cannot upset it.
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

ClassDriveFolder pending() {
    return ClassDriveFolder{fixtures::uuid(70), Text("CS 101"), std::nullopt, std::nullopt};
}
// Differs from pending() in the folder identifier alone, which is thus what moves a class from one
// state to the other.
ClassDriveFolder linked(std::string_view folderID) {
    ClassDriveFolder folder = pending();
    folder.folderID = Text(folderID);
    return folder;
}

class ClassDriveFolderActionsTest : public ::testing::Test {
  protected:
    // A model on a library with one class whose Drive folder is `folder`. The Drive work never
    // reaches a network: there is no Drive grant, so a pending class fails at once.
    void open(std::optional<ClassDriveFolder> folder) {
        // Adds the class without removing an earlier one. A test that calls open() repeatedly has
        // to clear the classes first, or two would share kClassID.
        library_.update([&](ContextState& state) {
            ClassEnrollment enrollment = fixtures::enrollment(kClassID);
            enrollment.driveFolder = std::move(folder);
            state.classes.push_back(enrollment);
        });
        // Replaces the previous model, so widgets and menus built on it must be gone by now. The
        // loops see to that by declaring them inside the loop body.
        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch());
        // The environment is set before init(), so the Drive work started there already finds the
        // empty secret store.
        model_->setUniversityEnvironment(offline());
        model_->init();
    }
    // The university environment of a computer whose keyring holds nothing for this library.
    std::shared_ptr<UniversityEnvironment> offline() {
        auto environment = std::make_shared<UniversityEnvironment>();
        environment->secrets = std::make_shared<testing::FakeSecretStore>();
        return environment;
    }
    // Returns a copy of the class as the model has it now; call it again after a change instead of
    // keeping the result. The lookup is dereferenced unchecked, so the class must exist.
    ClassEnrollment course() const { return *findClass(model_->state(), kClassID); }

    // Members are destroyed in reverse order: the model goes before the host and the library it
    // was built on.
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(ClassDriveFolderActionsTest, EachStateOffersItsOwnControls) {
    struct Case {
        const char* what;
        std::optional<ClassDriveFolder> folder;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"none", std::nullopt, {"Set Up Google Drive Folder"}},
        {"pending", pending(), {"Retry Folder Setup", "Manage Connections"}},
        {"linked", linked("1AbC-_x9"), {"Open Google Drive Folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library_.update([](ContextState& state) { state.classes.clear(); });
        open(c.folder);
        ClassDriveFolderActions actions(*model_, course());
        EXPECT_EQ(controls(actions), c.expected);
        // The menu is built from the same class and held to the same list, so the button row and
        // the menu cannot drift apart unnoticed.
        QMenu menu;
        appendClassDriveFolderActions(menu, *model_, course());
        EXPECT_EQ(menuTexts(menu), c.expected);
    }
}

TEST_F(ClassDriveFolderActionsTest, SettingUpMakesTheClassPendingAndTheControlsFollow) {
    open(std::nullopt);
    ClassDriveFolderActions actions(*model_, course());
    control(actions, "Set Up Google Drive Folder")->click();
    // Nothing is awaited after the click: the pending record is expected in the model's state as
    // soon as click() returns.
    ASSERT_TRUE(course().driveFolder);
    EXPECT_FALSE(course().driveFolder->folderID);
    // This is the widget built while the class had no folder, so the new buttons show that it
    // follows the model and not the copy it was given.
    EXPECT_EQ(controls(actions), (QStringList{"Retry Folder Setup", "Manage Connections"}));
    EXPECT_EQ(model_->driveFolders().driveFolderStatus(course()),
              "Connect Google Drive in Connections to set up CS 101.");

    // Linked by another writer: the model's next refresh brings the link.
    library_.update([](ContextState& state) {
        // Dereferencing the record relies on the click above having stored it in the library, not
        // just in the model's memory.
        state.classes.front().driveFolder->folderID = Text("0BxFolder");
    });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(controls(actions), QStringList{"Open Google Drive Folder"});
    control(actions, "Open Google Drive Folder")->click();
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL")[0].arguments.at(0),
              "https://drive.google.com/drive/folders/0BxFolder");
    // A queued answer makes the next openURL report failure, which the model must turn into an
    // error message naming the site but not the folder.
    host_.openURLAnswers.push_back(false);  // no browser took it
    control(actions, "Open Google Drive Folder")->click();
    EXPECT_EQ(model_->errorMessage(), "The system could not open the page at drive.google.com.");
}

TEST_F(ClassDriveFolderActionsTest, RetryStartsAtOnceAndManageConnectionsOpensTheConnectionsPage) {
    open(pending());
    const std::string failure = "Connect Google Drive in Connections to set up CS 101.";
    // The first attempt has already failed by the time open() returns; without that there would be
    // no waiting failure for the retry to cut short.
    ASSERT_EQ(model_->driveFolders().driveFolderStatus(course()), failure);
    ClassDriveFolderActions actions(*model_, course());

    // The failure waits 300 s; the retry goes now (and fails the same way, so its text comes
    // back: the attempt ran).
    testing::FieldRecorder recorder(*model_);
    control(actions, "Retry Folder Setup")->click();
    EXPECT_GE(recorder.count(WorkspaceModel::Field::driveFolderFeedback), 1);
    EXPECT_EQ(model_->driveFolders().driveFolderStatus(course()), failure);

    control(actions, "Manage Connections")->click();
    EXPECT_EQ(model_->selection(), WorkspaceRoute::universityConnections());
}

TEST_F(ClassDriveFolderActionsTest, OnlyAPlainDriveIdentifierBecomesALink) {
    struct Case {
        const char* folderID;
        const char* url;  // none: no control at all
    };
    // The refused identifiers would change the address if pasted in: a slash adds a path segment,
    // a question mark starts a query, a hash starts a fragment and two dots climb a level. The
    // accepted ones use just ASCII letters, digits, hyphen and underscore.
    const Case cases[] = {
        {"1AbC-_x9", "https://drive.google.com/drive/folders/1AbC-_x9"},
        {"0B", "https://drive.google.com/drive/folders/0B"},
        {"abc def", nullptr},
        {"abc/def", nullptr},
        {"abc?def", nullptr},
        {"abc#def", nullptr},
        {"Fïsica", nullptr},
        {"..", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderID);
        const std::optional<std::string> url = ClassDriveFolderActions::folderURL(c.folderID);
        EXPECT_EQ(url, c.url ? std::optional<std::string>(c.url) : std::nullopt);

        library_.update([](ContextState& state) { state.classes.clear(); });
        // The same identifier is then put through the widget and the menu, so a refusal must reach
        // the user as a missing control and not only as an empty result.
        open(linked(c.folderID));
        ClassDriveFolderActions actions(*model_, course());
        EXPECT_EQ(controls(actions),
                  c.url ? QStringList{"Open Google Drive Folder"} : QStringList{});
        QMenu menu;
        appendClassDriveFolderActions(menu, *model_, course());
        // Counts raw actions, separators included, so a refused identifier must add nothing at all
        // to the menu.
        EXPECT_EQ(menu.actions().size(), c.url ? 1 : 0);
    }
}

TEST_F(ClassDriveFolderActionsTest, TheClassMenuOffersTheFolderActionsAfterImport) {
    open(pending());
    QMenu menu;
    appendClassMenuItems(menu, *model_, course(), false);
    const QStringList texts = menuTexts(menu);
    const qsizetype importAt = texts.indexOf("Import Material…");
    // indexOf gives -1 for a missing entry, and the slice below would then quietly start at the
    // top of the menu.
    ASSERT_GE(importAt, 0);
    // Takes the two entries right after the import: with the import at 3, those at 4 and 5.
    EXPECT_EQ(texts.mid(importAt + 1, 2),
              (QStringList{"Retry Folder Setup", "Manage Connections"}));
}

// ---- Pictures ----

// The Drive row as the materials tab shows it: a folder symbol, the status line, the controls.
class DriveRow : public QWidget {
  public:
    // The status text is read once, here, so a row shows the state at its creation and each
    // picture needs a new one. The layouts hand all the child widgets to the row, which deletes
    // them.
    DriveRow(WorkspaceModel& model, const ClassEnrollment& course) {
        setAutoFillBackground(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 20);
        auto* heading = new QLabel(QStringLiteral("Google Drive"));
        heading->setFont(pixelFont(15, QFont::DemiBold));
        column->addWidget(heading);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* symbol = new QLabel;
        symbol->setPixmap(
            SymbolIcons::icon("folder.badge.plus", WorkspacePalette::muted()).pixmap(18, 18));
        row->addWidget(symbol);
        auto* status =
            new QLabel(QString::fromStdString(model.driveFolders().driveFolderStatus(course)));
        // The status can contain the class's name, which must not be read as markup.
        status->setTextFormat(Qt::PlainText);
        status->setFont(pixelFont(13));
        // The stretch gives spare width to the status text and pushes the controls to the right
        // edge.
        row->addWidget(status, 1);
        row->addWidget(new ClassDriveFolderActions(model, course));
        column->addLayout(row);
    }
};

// The base fixture already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test.
class ClassDriveFolderScreensTest : public ClassDriveFolderActionsTest,
                                    public ::testing::WithParamInterface<testing::ScreenLook> {};

TEST_P(ClassDriveFolderScreensTest, EachStateRendersInTheLook) {
    const testing::ScreenLook look = GetParam();
    // Declared before the rows, so the look is in force while they are built and is undone after
    // they are gone.
    const testing::ScopedLook desktop(look.dark);
    const Appearance appearance = look.dark ? Appearance::dark : Appearance::light;

    struct State {
        const char* name;
        std::optional<ClassDriveFolder> folder;
    };
    const std::vector<State> states = {
        {"none", std::nullopt}, {"pending", pending()}, {"linked", linked("1AbC-_x9")}};
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        library_.update([](ContextState& stored) { stored.classes.clear(); });
        open(state.folder);
        DriveRow row(*model_, course());
        row.setPalette(WorkspacePalette::qtPalette(appearance));
        // Multiplying first keeps the integer division useful: a width of 1280 gives 2560 / 3 =
        // 853, whereas 2 / 3 on its own would be 0.
        row.resize(look.size.width() * 2 / 3, 96);
        row.show();
        // State and look are both part of the name, so the pictures of the three states in two
        // looks do not overwrite one another.
        const std::filesystem::path saved = testing::saveScreen(
            row, std::string("class-drive-folder-") + state.name + "-" + look.name);
        EXPECT_FALSE(saved.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ClassDriveFolderScreensTest,
                         ::testing::ValuesIn(std::vector<testing::ScreenLook>{
                             testing::screenLooks()[0], testing::screenLooks()[1]}),
                         testing::screenLookTestName);

}  // namespace class_drive_folder_actions_test
}  // namespace velto
