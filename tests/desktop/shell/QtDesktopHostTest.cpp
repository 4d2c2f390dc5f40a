// The real desktop host over real widgets (offscreen), and the empty workspace window.

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QMainWindow>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/PlaceholderPage.h"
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

    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(pumpUntil([&] { return sheet.isVisible(); }));
    EXPECT_TRUE(host.hasOpenDialog());
    EXPECT_FALSE(host.hasOpenDialog(&sheet)) << "the dialog asking does not count";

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

TEST(EmptyWorkspaceWindowTest, RendersToAScreen) {
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.init();
    ASSERT_TRUE(model.isReady());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velto"));
    window.resize(1260, 820);
    window.setCentralWidget(new PlaceholderPage(QStringLiteral("Workspace")));
    window.show();
    std::filesystem::path file = testing::saveScreen(window, "empty-workspace-window");
    ASSERT_FALSE(file.empty());
    QImage image(QString::fromStdString(file.string()));
    EXPECT_EQ(image.size(), QSize(1260, 820));
}

}  // namespace qt_desktop_host_test
}  // namespace velto
