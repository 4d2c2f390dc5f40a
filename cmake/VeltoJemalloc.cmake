# velto_link_jemalloc(target OPTION description)
#
# Links a program with jemalloc (the static libjemalloc_pic.a) behind the cache option OPTION,
# and defines OPTION for its sources: the program's main.cpp then asks jemalloc for transparent
# huge pages. Only programs allocate through it; the in-process tests keep the C library's
# allocator. A sanitizer build leaves it out: AddressSanitizer and ThreadSanitizer replace
# malloc with allocators of their own, and a statically linked jemalloc would take the
# program's allocations away from them (unchecked memory, or frees the sanitizer never saw
# allocated).
function(velto_link_jemalloc target option description)
    if(VELTO_SANITIZE STREQUAL "")
        set(default ON)
    else()
        set(default OFF)
    endif()
    option(${option} "${description}" ${default})
    if(${option} AND NOT VELTO_SANITIZE STREQUAL "")
        message(FATAL_ERROR "${option} conflicts with the sanitizers' allocators")
    endif()
    if(${option})
        find_library(VELTO_JEMALLOC libjemalloc_pic.a REQUIRED)
        target_link_libraries(${target} PRIVATE ${VELTO_JEMALLOC} m)
        target_compile_definitions(${target} PRIVATE ${option})
    endif()
endfunction()
