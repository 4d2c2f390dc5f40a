// The shell's tests run real widgets on the offscreen platform with the Fusion style, so that
// what they render does not depend on the machine's desktop, and in a private home folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include "tests/support/DesktopTesting.h"

int main(int argc, char** argv) {
    velto::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return RUN_ALL_TESTS();
}
