// The tests of the system keyring. CTest runs each of them through scripts/with-test-keyring,
// which gives it a private D-Bus session with its own unlocked gnome-keyring; run by hand, the
// program needs the same: scripts/with-test-keyring build/tests/desktop/test_desktop_keyring

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
