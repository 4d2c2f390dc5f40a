// The real desktop host over real widgets (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>
#include <string>
#include <vector>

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

}  // namespace qt_desktop_host_test
}  // namespace velto
