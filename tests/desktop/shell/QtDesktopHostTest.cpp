// The real desktop host over real widgets (offscreen).

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>

#include "Velto_Desktop/shell/QtDesktopHost.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace qt_desktop_host_test {

using testing::pumpUntil;

TEST(QtDesktopHostTest, AWindowModalDialogCountsAsAnOpenDialogExceptTheOneNamed) {
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    QtDesktopHost host;
    host.setWindow(&window);
    EXPECT_FALSE(host.hasOpenDialog());
    EXPECT_EQ(host.frontSheet(), nullptr);

    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(pumpUntil([&] { return sheet.isVisible(); }));
    EXPECT_TRUE(host.hasOpenDialog());
    EXPECT_FALSE(host.hasOpenDialog(&sheet)) << "the dialog asking does not count";
    EXPECT_EQ(host.frontSheet(), &sheet);

    // An application-modal dialog counts too, whoever it belongs to.
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.open();
    ASSERT_TRUE(pumpUntil([&] { return modal.isVisible(); }));
    EXPECT_TRUE(host.hasOpenDialog(&sheet));

    modal.reject();
    sheet.reject();
    ASSERT_TRUE(pumpUntil([&] { return !sheet.isVisible() && !modal.isVisible(); }));
    EXPECT_FALSE(host.hasOpenDialog());
    EXPECT_EQ(host.frontSheet(), nullptr);
}

TEST(QtDesktopHostTest, ForwardsTheShellsAnswers) {
    QtDesktopHost host;
    EXPECT_FALSE(host.shellActive()) << "not active before the shell says so";
    bool active = false;
    int shown = 0;
    host.setActive([&] { return active; });
    host.setShowWorkspace([&] { ++shown; });
    active = true;
    EXPECT_TRUE(host.shellActive());
    host.showWorkspace();
    EXPECT_EQ(shown, 1);
    host.setClipboardText("velto://citation/e30");
    EXPECT_EQ(host.clipboardText(), "velto://citation/e30");
}

}  // namespace qt_desktop_host_test
}  // namespace velto
