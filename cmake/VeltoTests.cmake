# How test programs are compiled.
#
# A test program compiles its files in batches (a unity build): GoogleTest, the JSON layer and
# the model headers are then parsed and instantiated once per batch instead of once per file,
# which made a clean build about three times cheaper for the tests. Tests are optimised lightly
# and carry line tables only. Because the files of a batch share one translation unit, a test
# file keeps its file-local helpers in a namespace named after the file (or gives them names
# of their own) so that any two files can share a batch.
function(velto_test_build_options target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELTO_TEST_BATCH_SIZE})
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
endfunction()

# 0 puts every file of a program into one batch, which shows every name clash at once.
set(VELTO_TEST_BATCH_SIZE 8 CACHE STRING "Test files per unity batch")
