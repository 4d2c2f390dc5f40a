// The real desktop host over real widgets (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/shell/QtDesktopHost.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/StandInOpener.h"

namespace velto {
namespace qt_desktop_host_test {

using testing::pumpUntil;
using testing::StandInOpener;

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

// The name filters of the open panel the host shows for files of `types`, read while it is
// up, with its picture saved as `screen`; the panel is then cancelled.
QStringList panelFilters(QtDesktopHost& host, const std::vector<std::string>& types,
                         const std::string& screen) {
    QStringList filters;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible()) return;
        filters = panel->nameFilters();
        testing::saveScreen(*panel, screen);
        panel->reject();
    });
    poll.start(10);
    EXPECT_TRUE(host.chooseFiles("Choose", "", false, types).empty());
    return filters;
}

TEST(QtDesktopHostTest, TheOpenPanelListsOnlyTheContentTypesAskedFor) {
    QMainWindow window;
    window.show();
    QtDesktopHost host;
    host.setWindow(&window);

    const QStringList pdf = panelFilters(host, {"application/pdf"}, "open-panel-pdf");
    ASSERT_EQ(pdf.size(), 1) << pdf.join(u';').toStdString();
    EXPECT_TRUE(pdf[0].contains(QStringLiteral("*.pdf"))) << pdf[0].toStdString();
    EXPECT_FALSE(pdf[0].contains(QStringLiteral("(*)")));

    const QStringList any = panelFilters(host, {}, "open-panel-any");
    EXPECT_FALSE(any.join(u';').contains(QStringLiteral("*.pdf"))) << "every file without types";
}

// The opener's verdict is what the host reports: an opener that ends with an error (as
// `xdg-open` does with no handler) is a failure, even though it started.
TEST(QtDesktopHostTest, OpeningReportsTheOpenersVerdict) {
    QtDesktopHost host;
    const std::string address = "https://example.edu/syllabus?week=1&part=2";
    {
        StandInOpener failing("printf '%s' \"$1\" > \"$RECORD\"; exit 3");
        EXPECT_FALSE(host.openURL(address));
        EXPECT_EQ(failing.recorded(), address) << "the opener was asked";
        EXPECT_FALSE(host.openFile("/tmp/notes.pdf"));
        EXPECT_FALSE(host.openFolder("/tmp"));
        // No file manager answers on the test's session bus: the folder goes to the opener.
        EXPECT_FALSE(host.revealInFileManager("/tmp/notes.pdf"));
        EXPECT_EQ(failing.recorded(), "file:///tmp");
    }
    {
        StandInOpener succeeding("printf '%s' \"$1\" > \"$RECORD\"");
        EXPECT_TRUE(host.openURL(address));
        EXPECT_EQ(succeeding.recorded(), address) << "the address is the one argument, as it is";
        EXPECT_TRUE(host.openFile("/tmp/week one notes.pdf"));
        EXPECT_EQ(succeeding.recorded(), "file:///tmp/week%20one%20notes.pdf");
        EXPECT_TRUE(host.revealInFileManager("/tmp/week one notes.pdf"));
        EXPECT_EQ(succeeding.recorded(), "file:///tmp");
    }
    {
        // A browser the opener started runs on: still running after the wait is opened.
        StandInOpener waiting("printf '%s' \"$1\" > \"$RECORD\"; exec sleep 30");
        EXPECT_TRUE(host.openURL(address));
    }
}

TEST(QtDesktopHostTest, AnAddressThatIsNotOneReachesNoOpener) {
    QtDesktopHost host;
    StandInOpener succeeding("printf '%s' \"$1\" > \"$RECORD\"");
    // Shell syntax in an address is nothing but text to the opener.
    const std::string quoted = "https://example.edu/a;touch%20$RECORD.shell";
    EXPECT_TRUE(host.openURL(quoted));
    EXPECT_EQ(succeeding.recorded(), quoted);
    EXPECT_FALSE(std::filesystem::exists(succeeding.recordPath().string() + ".shell"));
    EXPECT_FALSE(host.openURL("https://exa mple.edu/\x01"));
}

}  // namespace qt_desktop_host_test
}  // namespace velto
