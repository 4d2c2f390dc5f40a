// The tests of the system keyring. CTest runs each of them through scripts/with-test-keyring,
// which gives it a private D-Bus session with its own unlocked gnome-keyring; run by hand, the
// program needs the same: scripts/with-test-keyring build/tests/desktop/test_desktop_keyring

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "Velto_Desktop/model/MainThreadTask.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Workers of tasks cancelled with their test may still be ending; the process must not end
    // under them.
    velto::waitForWorkers(std::chrono::seconds(10));
    return status;
}
