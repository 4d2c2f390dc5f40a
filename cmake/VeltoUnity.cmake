# velto_unity_build(<target> <files per batch> [UNBATCHED <folder>...])
#
# Compiles a target's .cpp files in batches (a unity build): a batch file includes several of
# them, so the headers they share (Qt, the JSON layer, the library document's records,
# GoogleTest) are parsed and instantiated once per batch instead of once per file. 0 puts every
# file into one batch, which shows every name clash at once.
#
# CMake's own UNITY_BUILD names the files in its batches by absolute path, which puts the
# checkout's folder into what the compiler cache hashes. These batches name them relative to
# the source root (on every target's include path), so a clone in another folder reuses the
# cache that earlier builds filled. The files stay in the target as headers, so editing one
# rebuilds its batch.
#
# A program that links a static library takes whole batch objects, where it took single files
# before: a library whose files call into shared libraries that some of its users must not load
# (the agent bridge starts without the PDF, HTML, URL and TLS libraries) stays unbatched, or
# names the folders (relative to the target's source folder) whose files stay on their own.
#
# Because the files of a batch share one translation unit, a file keeps its file-local helpers
# in a namespace named after the file (or gives them names of their own), so that any two files
# can share a batch.
function(velto_unity_build target batch_size)
    cmake_parse_arguments(PARSE_ARGV 2 UNITY "" "" "UNBATCHED")
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    foreach(folder IN LISTS UNITY_UNBATCHED)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
    endforeach()
    list(SORT sources)
    list(LENGTH sources source_count)
    if(batch_size LESS_EQUAL 0)
        set(batch_size ${source_count})
    endif()
    set(batches)
    set(content "")
    set(in_batch 0)
    set(index 0)
    set(batch_folder "")
    foreach(source IN LISTS sources)
        # A batch holds the files of one folder only, which keeps a batch to one concern.
        cmake_path(GET source PARENT_PATH folder)
        if(in_batch GREATER 0 AND NOT folder STREQUAL batch_folder)
            _velto_write_batch(${target} ${index} "${content}" batches)
            math(EXPR index "${index} + 1")
            set(content "")
            set(in_batch 0)
        endif()
        set(batch_folder "${folder}")
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
                   OUTPUT_VARIABLE relative)
        string(APPEND content "#include \"${relative}\"\n")
        math(EXPR in_batch "${in_batch} + 1")
        if(in_batch EQUAL batch_size)
            _velto_write_batch(${target} ${index} "${content}" batches)
            math(EXPR index "${index} + 1")
            set(content "")
            set(in_batch 0)
        endif()
    endforeach()
    if(in_batch GREATER 0)
        _velto_write_batch(${target} ${index} "${content}" batches)
    endif()
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
                                PROPERTIES HEADER_FILE_ONLY ON)
    # GCC takes a class defined in an included file for a header's class and warns when it
    # holds a type of the file's anonymous namespace; in a batch that class is still the file's
    # own. Clang has no such warning (and refuses the option).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${batches} TARGET_DIRECTORY ${target}
                                    PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    target_sources(${target} PRIVATE ${batches})
endfunction()

# Writes one batch file; an unchanged batch keeps its time stamp and is not recompiled.
function(_velto_write_batch target index content batches_variable)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
    set(${batches_variable} ${${batches_variable}} ${file} PARENT_SCOPE)
endfunction()
