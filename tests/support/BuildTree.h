#pragma once

#include <filesystem>
#include <string_view>

namespace velto::testing {

// A program or folder of the build tree, named relative to the running test program's folder
// (tests/CMakeLists.txt writes those names with velto_test_path()). A test program holds no
// absolute path of the checkout, so a clone in another folder compiles to the same objects and
// reuses the compiler cache that earlier builds filled.
inline std::filesystem::path builtPath(std::string_view relativeToTestProgram) {
    static const std::filesystem::path programFolder =
        std::filesystem::canonical("/proc/self/exe").parent_path();
    return (programFolder / relativeToTestProgram).lexically_normal();
}

}  // namespace velto::testing
