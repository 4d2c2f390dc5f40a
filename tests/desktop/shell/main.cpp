// The shell's tests run real widgets on the offscreen platform with the app's style over
// Fusion, so that what they render does not depend on the machine's desktop, with the app's
// Return on buttons, and in a private home folder. The platform has two screens: a desktop's
// that holds the workspace window at its default size, and a laptop's of 1280x800 to its right,
// which does not. Every test starts with the pointer where it was when the program started, as
// when it runs in a process of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QStyleFactory>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "Velto_Desktop/common/ReturnPressesButtons.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/shell/VeltoStyle.h"
#include "tests/support/DesktopTesting.h"

namespace {

// A test that moves the pointer (QTest::mouseMove on a widget moves the platform's cursor)
// would leave it there for the next one: a page that test shows would open under it, and a
// view that holds back arrivals while the pointer is over its list would hold them.
class PointerReset : public ::testing::EmptyTestEventListener {
  public:
    explicit PointerReset(QPoint start) : start_(start) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        if (QCursor::pos() != start_) QCursor::setPos(start_);
    }

  private:
    QPoint start_;
};

}  // namespace

int main(int argc, char** argv) {
    velto::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    const std::filesystem::path screens = home.path() / "offscreen-screens.json";
    std::ofstream(screens) << R"({"screens": [
        {"name": "desktop", "x": 0, "y": 0, "width": 1600, "height": 1200},
        {"name": "laptop", "x": 1600, "y": 0, "width": 1280, "height": 800}]})";
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(screens));
    QApplication application(argc, argv);
    QApplication::setStyle(new velto::VeltoStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    velto::installReturnPressesButtons();
    ::testing::UnitTest::GetInstance()->listeners().Append(new PointerReset(QCursor::pos()));
    const int status = RUN_ALL_TESTS();
    // Workers of tasks cancelled with their test may still be ending; the process must not end
    // under them.
    velto::waitForWorkers(std::chrono::seconds(10));
    return status;
}
