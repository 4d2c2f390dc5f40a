// The delegate on its own: links held back before launching has finished, quit answers, and
// where the workspace window is placed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopAppDelegate.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace desktop_app_delegate_test {

using testing::pumpUntil;

// Numbers restart at 0 on each call, so a shorter list equals the start of a longer one: links(12)
// matches the first twelve of links(20).
QStringList links(int count) {
    QStringList result;
    for (int i = 0; i < count; ++i) result.push_back(QStringLiteral("velto://citation/%1").arg(i));
    return result;
}

// A delegate whose launch finishes with the model.
struct Launched {
    // The model is initialised before its address goes into the static launchWorkspace, which the
    // delegate picks up in applicationDidFinishLaunching(). That address points into this object,
    // so a Launched has to outlive its use by the delegate.
    explicit Launched(LaunchEnvironment launch) : model(host, std::move(launch)) {
        model.init();
        DesktopAppDelegate::launchWorkspace = &model;
    }
    // The order of these members matters: the host is built before the model that takes it, and
    // destruction runs in reverse, so the delegate goes first, then the model, then the host.
    testing::FakeHost host;
    WorkspaceModel model;
    DesktopAppDelegate delegate;
};

TEST(DesktopAppDelegateTest, LinksBeforeTheLaunchHasFinishedAreHeldBackUpToThirtyTwo) {
    testing::TemporaryLibrary library;
    Launched launched(library.launch());
    DesktopAppDelegate& delegate = launched.delegate;

    delegate.openURLs(links(20));
    delegate.openURLs(links(20));
    ASSERT_EQ(delegate.pendingURLs().size(), 32);
    // The first batch fills positions 0 to 19, leaving room for 12 of the second. Positions 20 to
    // 31 therefore hold that batch's links 0 to 11, which is links(12).
    EXPECT_EQ(delegate.pendingURLs().mid(20, 12), links(12)) << "the first ones, in order";

    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(DesktopAppDelegate::launchWorkspace, nullptr) << "taken over by the delegate";
    ASSERT_TRUE(pumpUntil([&] { return delegate.fallbackWindow() != nullptr; }));
    EXPECT_TRUE(delegate.pendingURLs().isEmpty()) << "replayed once the window is there";

    delegate.openURLs(links(1));
    EXPECT_TRUE(delegate.pendingURLs().isEmpty()) << "after launching, links are not held";
}

WorkspaceWindow* builtWorkspaceWindow() {
    // Top-level widgets include hidden ones, so this finds the window before it is shown. It
    // returns the first match, or null when there is none.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* workspace = qobject_cast<WorkspaceWindow*>(window)) return workspace;
    return nullptr;
}

// The launch delay is spent building the window, so that it only has to appear when the delay
// ends; it is the window the delegate then brings forward, not a second one.
TEST(DesktopAppDelegateTest, TheWindowIsBuiltDuringTheLaunchDelayAndShownWhenItEnds) {
    testing::TemporaryLibrary library;
    Launched launched(library.launch());
    DesktopAppDelegate& delegate = launched.delegate;

    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(builtWorkspaceWindow(), nullptr) << "launching itself returns at once";
    // One pass over the pending events is enough for the build, while the wait further down is
    // what lets the launch delay run out.
    QApplication::processEvents();
    WorkspaceWindow* built = builtWorkspaceWindow();
    ASSERT_NE(built, nullptr) << "built on the next turn of the event loop";
    EXPECT_FALSE(built->isVisible());
    EXPECT_EQ(delegate.fallbackWindow(), nullptr) << "not brought forward before the delay ends";

    ASSERT_TRUE(pumpUntil([&] { return delegate.fallbackWindow() != nullptr; }));
    EXPECT_EQ(delegate.fallbackWindow(), built);
    EXPECT_TRUE(built->isVisible());
    EXPECT_EQ(builtWorkspaceWindow(), built);
    // Counted separately because builtWorkspaceWindow() stops at its first match and would not
    // reveal a second window.
    std::size_t workspaceWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        workspaceWindows += qobject_cast<WorkspaceWindow*>(window) ? 1 : 0;
    EXPECT_EQ(workspaceWindows, 1u);
}

TEST(DesktopAppDelegateTest, QuittingIsAnsweredNowWhenNothingMustFinish) {
    DesktopAppDelegate withoutModel;
    EXPECT_EQ(withoutModel.applicationShouldTerminate(), DesktopAppDelegate::TerminateReply::now);

    testing::TemporaryLibrary library;
    Launched launched(library.launch());
    // The event loop has not turned since launching, so the quit question is put while the
    // delegate has its model but no window yet.
    launched.delegate.applicationDidFinishLaunching();
    EXPECT_EQ(launched.delegate.applicationShouldTerminate(),
              DesktopAppDelegate::TerminateReply::now);
}

TEST(DesktopAppDelegateTest, WithoutAModelNothingIsShown) {
    DesktopAppDelegate delegate;
    delegate.showWorkspace();
    EXPECT_EQ(delegate.fallbackWindow(), nullptr);
}

// An ordinary launch puts the window where it was last; a launch on a named library neither
// reads nor writes that frame.
TEST(DesktopAppDelegateTest, TheFrameIsRememberedOnlyForOrdinaryLaunches) {
    testing::TemporaryLibrary library;
    QMainWindow earlier;
    earlier.setGeometry(40, 30, 1100, 700);
    // The frame is stored as base64 text of Qt's geometry bytes, the same form that is decoded
    // below.
    const std::string savedFrame = earlier.saveGeometry().toBase64().toStdString();

    // VELTO_DESKTOP_ROOT names the library without a launch option: an ordinary launch.
    LaunchEnvironment ordinary = testing::testLaunch(
        {}, {{kLibraryRootVariable, library.root().string()}}, library.folder() / "home");
    // Launched gets a copy of the environment, but the copy shares this defaults store, so what
    // the delegate saves can be read back through `ordinary`.
    ordinary.userDefaults->setString(DesktopAppDelegate::kFrameAutosaveName, savedFrame);
    {
        // The inner scope destroys the first delegate and model before the second launch on the
        // same library begins.
        Launched launched(ordinary);
        launched.delegate.applicationDidFinishLaunching();
        // Asked for directly, the window exists at once, so the test need not wait out the launch
        // delay before dereferencing it.
        launched.delegate.showWorkspace();
        WorkspaceWindow& window = *launched.delegate.fallbackWindow();
        EXPECT_EQ(window.size(), QSize(1100, 700));

        window.resize(1000, 680);
        launched.delegate.saveWindowFrame();
        // The saved bytes are opaque, so a fresh window restores them and its size is compared.
        // 1000 by 680 differs from the seeded 1100 by 700, which proves the frame was rewritten.
        QMainWindow restored;
        restored.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(
            *ordinary.userDefaults->string(DesktopAppDelegate::kFrameAutosaveName))));
        EXPECT_EQ(restored.size(), QSize(1000, 680));
    }

    LaunchEnvironment named = library.launch();
    // A valid frame is planted so that the named launch has something to ignore.
    named.userDefaults->setString(DesktopAppDelegate::kFrameAutosaveName, savedFrame);
    Launched launched(named);
    launched.delegate.applicationDidFinishLaunching();
    launched.delegate.showWorkspace();
    WorkspaceWindow& window = *launched.delegate.fallbackWindow();
    EXPECT_EQ(window.size(), WorkspaceWindow::kDefaultSize);
    // Resized before saving, so that a write would change the stored text and fail the comparison
    // below.
    window.resize(1000, 680);
    launched.delegate.saveWindowFrame();
    EXPECT_EQ(named.userDefaults->string(DesktopAppDelegate::kFrameAutosaveName), savedFrame);
}

}  // namespace desktop_app_delegate_test
}  // namespace velto
