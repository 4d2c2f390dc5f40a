// The shell's tests run real widgets on the offscreen platform with the app's style over
// Fusion, so that what they render does not depend on the machine's desktop, and in a private
// home folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include "Velto_Desktop/shell/VeltoStyle.h"
#include "tests/support/DesktopTesting.h"

int main(int argc, char** argv) {
    velto::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(new velto::VeltoStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    return RUN_ALL_TESTS();
}
