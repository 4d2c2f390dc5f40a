// The tray menu as Qt shows it: its items follow the model and the capture coordinator, its
// commands reach the model and the app, and the two icons are drawn as they should look.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/MenuBarExtra.h"
#include "capture/CaptureCoordinator.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeCapture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace menu_bar_extra_test {

using testing::pumpUntil;

// The menu's lines: the texts of its actions, "---" for separators, submenus by title.
std::vector<std::string> lines(const QMenu& menu) {
    // Only the menu's own level is read: a submenu adds its title here, and its entries need a
    // second call on the submenu itself.
    std::vector<std::string> result;
    for (const QAction* action : menu.actions())
        result.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    return result;
}

// Matches the whole text exactly and returns the first hit. Null means no such item at the moment,
// which the tests also use to wait until a line appears.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// The menu as it pops up, for the screens folder.
void saveMenu(QMenu& menu, const std::string& name) {
    // The menu is never popped up in these tests, so it gets its size by hand; grab then renders
    // the hidden widget at that size.
    menu.adjustSize();
    menu.ensurePolished();
    testing::saveScreenImage(menu.grab().toImage(), name, {&menu});
}

class MenuBarExtraTest : public ::testing::Test {
  protected:
    // Declared before `fake_`, which takes its folder from it. Members are destroyed in reverse
    // order, so the model goes first, while the host, the fake and the library still exist.
    testing::TemporaryLibrary library_;
    testing::FakeCapture fake_{library_.folder() / "capture"};
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    int opened_ = 0;
    int quits_ = 0;

    void SetUp() override {
        // The classes are stored before the model starts, so the first menu already lists them.
        // The first title carries an ampersand on purpose, to test its escaping in a menu text.
        library_.update([](ContextState& state) {
            ClassEnrollment cs = fixtures::enrollment(fixtures::uuid(1), std::nullopt, "CS 101");
            cs.title = "Data Structures & Algorithms";
            state.classes.push_back(cs);
            state.classes.push_back(
                fixtures::enrollment(fixtures::uuid(2), std::nullopt, "MATH 54"));
        });
        model_ = library_.startModel(host_);
        // The factory has to be set before a test calls initializeCapture, so that the coordinator
        // works with the fake's recordings.
        model_->captureHandOff().setFactory(fake_.factory());
    }

    MenuBarExtra::AppCommands commands() {
        return {.openVelto = [this] { ++opened_; }, .quit = [this] { ++quits_; }};
    }
};

// One menu object lives through the whole sequence: not initialized, recording, finalizing, idle.
// Each block relies on the state the one before it left.
TEST_F(MenuBarExtraTest, TheMenuFollowsTheCaptureAndItsItemsAct) {
    MenuBarExtra extra(*model_, commands());
    EXPECT_EQ(lines(extra.menu()),
              (std::vector<std::string>{"Open Velto", "Log Class Context\u2026", "---",
                                        "Open Capture", "Capture has not been initialized.", "---",
                                        "Back Up Library\u2026", "Quit Velto"}));
    EXPECT_EQ(extra.toolTip(), "Velto Desktop");
    // The submenu hangs on its action; QAction::menu is null for a plain command.
    QMenu* log = actionNamed(extra.menu(), "Log Class Context\u2026")->menu();
    ASSERT_TRUE(log);
    // Qt reads a single ampersand in a menu text as the mark of a shortcut letter, so "&" must
    // arrive as "&&" to be drawn as one.
    EXPECT_EQ(lines(*log), (std::vector<std::string>{"CS 101 \u00b7 Data Structures && Algorithms",
                                                     "MATH 54 \u00b7 Introduction to Computer "
                                                     "Science"}))
        << "the ampersand stays literal";
    saveMenu(extra.menu(), "menu-bar-extra-idle");

    actionNamed(extra.menu(), "Open Velto")->trigger();
    actionNamed(extra.menu(), "Quit Velto")->trigger();
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(quits_, 1);

    // Capture created and recording on a class page: the block follows the coordinator.
    model_->captureHandOff().initializeCapture();
    // The open class page turns the submenu into the direct command "Log in CS 101…" and adds the
    // "Selected class" line to the block.
    model_->setSelection(WorkspaceRoute::classDetail(fixtures::uuid(1)));
    // Becomes true only when the callback brings no exception, so a failed start ends the wait
    // below as a failure.
    bool started = false;
    model_->captureHandOff().coordinator()->startLocal(
        fixtures::uuid(1), "CS 101", library_.root() / "Recordings",
        [&](std::exception_ptr failure) { started = !failure; });
    ASSERT_TRUE(pumpUntil([&] { return started; }));
    EXPECT_EQ(lines(extra.menu()),
              (std::vector<std::string>{"Open Velto", "Log in CS 101\u2026", "---", "Open Capture",
                                        "Capture: recording", "00:00",
                                        "Stop and Finalize Recording", "Selected class: CS 101",
                                        "---", "Back Up Library\u2026", "Quit Velto"}));
    EXPECT_EQ(extra.toolTip(), "Velto Desktop, recording");
    // The state line informs and is no command, hence disabled.
    EXPECT_FALSE(actionNamed(extra.menu(), "Capture: recording")->isEnabled());
    saveMenu(extra.menu(), "menu-bar-extra-recording");

    // The running time changes in place: a menu the student holds open keeps its items.
    const QList<QAction*> shownActions = extra.menu().actions();
    // 65 seconds are one minute and five seconds, shown as "01:05".
    fake_.made.back()->time = 65;
    ASSERT_TRUE(pumpUntil([&] { return actionNamed(extra.menu(), "01:05") != nullptr; }));
    // The lists hold pointers, so equality means the same action objects in the same order. A menu
    // rebuilt with identical texts would fail here.
    EXPECT_EQ(extra.menu().actions(), shownActions);

    actionNamed(extra.menu(), "Stop and Finalize Recording")->trigger();
    EXPECT_EQ(model_->captureHandOff().coordinator()->state(), CaptureState::finalizing);
    EXPECT_NE(actionNamed(extra.menu(), "Finalizing recording\u2026"), nullptr);
    // Stopping gets only as far as finalizing; the fake completes the recording on this call. The
    // block then reads "idle", not "not been initialized", as the coordinator remains.
    ASSERT_TRUE(fake_.finishRecording());
    EXPECT_EQ(actionNamed(extra.menu(), "Capture: idle") != nullptr, true);
    EXPECT_EQ(extra.toolTip(), "Velto Desktop");
}

TEST_F(MenuBarExtraTest, TheIconsAreDrawnAtBothPixelRatios) {
    const QColor ink(0x1F, 0x23, 0x28);
    // Two icons of 18 pixels, two of 36 and five gaps of 8 give a width of 148; the height is the
    // larger icon with 8 above and below.
    QImage sheet(2 * 18 + 2 * 36 + 5 * 8, 36 + 16, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF2, 0xF2, 0xF2));
    QPainter painter(&sheet);
    int x = 8;
    for (qreal ratio : {1.0, 2.0}) {
        for (bool recording : {false, true}) {
            QPixmap icon = recording ? MenuBarExtra::recordingIcon(ratio, QColor(0xE5, 0x48, 0x4D))
                                     : MenuBarExtra::veltoIcon(ratio, ink);
            // The pixel size grows with the ratio, 18 or 36, while the size in layout units stays
            // 18.
            EXPECT_EQ(icon.size(), QSize(int(18 * ratio), int(18 * ratio)));
            EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(18, 18));
            QImage image = icon.toImage();
            // With a ratio of 2 the painter would draw the image at half its pixel size, and it
            // would not fill the place that `image.width()` reserves.
            image.setDevicePixelRatio(1);
            painter.drawImage(x, 8, image);
            x += image.width() + 8;
        }
    }
    // Painting must end before the sheet is read for saving.
    painter.end();
    testing::saveScreenImage(sheet, "menu-bar-extra-icons", {});

    // The mark covers the two leaves and leaves the gap between them clear.
    QImage mark = MenuBarExtra::veltoIcon(2, ink).toImage();
    EXPECT_GT(qAlpha(mark.pixel(int(4 * 2), int(9 * 2))), 200) << "inside the left leaf";
    EXPECT_GT(qAlpha(mark.pixel(int(13 * 2), int(9 * 2))), 200) << "inside the right leaf";
    EXPECT_EQ(qAlpha(mark.pixel(int(9 * 2), int(3 * 2))), 0) << "between them";
}

}  // namespace menu_bar_extra_test
}  // namespace velto
