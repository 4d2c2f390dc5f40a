// The model's tests run headless: a QCoreApplication, no platform plugin, no widgets, and a
// private home folder in place of the user's.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/DesktopTesting.h"

int main(int argc, char** argv) {
    velto::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
