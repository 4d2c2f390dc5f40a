# How test programs are compiled.
#
# A test program compiles its files in batches (cmake/VeltoUnity.cmake): GoogleTest, the JSON
# layer and the model headers are then parsed and instantiated once per batch instead of once
# per file, which made a clean build about three times cheaper for the tests. Tests are
# optimised lightly and carry line tables only.
function(velto_test_build_options target)
    velto_unity_build(${target} ${VELTO_TEST_BATCH_SIZE})
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
endfunction()

# 0 puts every file of a program into one batch, which shows every name clash at once.
set(VELTO_TEST_BATCH_SIZE 16 CACHE STRING "Test files per unity batch")

# velto_test_path(<test program> <macro> <path>): defines <macro> in the test program as <path>
# (a file or folder of the build tree) relative to the program's own folder; the test finds it
# with testing::builtPath() (tests/support/BuildTree.h). No absolute path of the checkout enters
# a compile command, so a clone in another folder hits the compiler cache.
function(velto_test_path target macro path)
    target_compile_definitions(${target} PRIVATE
        ${macro}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
endfunction()
