// The model's tests run headless: a QCoreApplication, no platform plugin, no widgets, and a
// private home folder in place of the user's.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "tests/support/DesktopTesting.h"

int main(int argc, char** argv) {
    velto::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Workers of tasks cancelled with their test may still be ending; the process must not end
    // under them.
    velto::waitForWorkers(std::chrono::seconds(10));
    return status;
}
