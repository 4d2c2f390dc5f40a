// The real VeltoDesktop program driven through its accessibility tree, as a screen reader,
// voice control or a GUI test tool drives it: the program starts its own X server, D-Bus
// session and accessibility bus, and the tests start the app inside them.

#include <gtest/gtest.h>

#include "tests/desktop/accessibility/AccessibilitySession.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new velto::testing::AccessibilitySession);
    return RUN_ALL_TESTS();
}
