// The shell's tests run real widgets on the offscreen platform with the app's style over
// Fusion, so that what they render does not depend on the machine's desktop, and in a private
// home folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>
#include <chrono>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/shell/VeltoStyle.h"
#include "tests/support/DesktopTesting.h"

int main(int argc, char** argv) {
    velto::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(new velto::VeltoStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const int status = RUN_ALL_TESTS();
    // Workers of tasks cancelled with their test may still be ending; the process must not end
    // under them.
    velto::waitForWorkers(std::chrono::seconds(10));
    return status;
}
