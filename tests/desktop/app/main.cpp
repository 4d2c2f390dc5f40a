// The real VeltoDesktop program, started as a child process in a private home: offscreen, and
// once on a real X server that the test starts itself.

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
