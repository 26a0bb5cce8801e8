# Build helpers shared by every library directory. Each library's CMakeLists.txt
# stays small: one quelm_library() call, then its tests, benchmarks and fuzzers.

set(QUELM_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(QUELM_WARNINGS -Wall -Wextra)
include(${CMAKE_CURRENT_LIST_DIR}/quelm_install.cmake)

if(QUELM_SANITIZE STREQUAL "asan")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(QUELM_SANITIZE STREQUAL "tsan")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(QUELM_SANITIZE STREQUAL "fuzz")
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(NOT QUELM_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QUELM_SANITIZE must be empty, asan, tsan or fuzz")
endif()

# A deliverable: libquelm_<name>.so with hidden symbols; what it exports is
# marked by its own QUELM_<NAME>_DECL macro. The alias quelm::<name> is what
# others link.
#   quelm_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(quelm_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    set(target quelm_${name})
    add_library(${target} SHARED ${ARG_SOURCES})
    add_library(quelm::${name} ALIAS ${target})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${target} PRIVATE QUELM_${upper}_SOURCE=1)
    target_compile_options(${target} PRIVATE ${QUELM_WARNINGS})
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        OUTPUT_NAME quelm_${name}
        VERSION ${PROJECT_VERSION}
        # The ABI is kept within a minor series (0.1.x), as the package's
        # version file promises: libquelm_<name>.so.0.1 names the series.
        SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_include_directories(${target} PUBLIC
            $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # Catch unresolved references at link time, as a DLL link would. The
    # static sanitizer runtimes of clang leave references for the executable.
    if(NOT QUELM_SANITIZE STREQUAL "fuzz")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    # exports*.txt beside the CMakeLists.txt list what the object may export.
    file(GLOB export_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports*.txt)
    if(QUELM_BUILD_TESTS AND QUELM_SANITIZE STREQUAL "" AND export_lists)
        add_test(NAME ${name}.exports
                 COMMAND ${QUELM_ROOT}/scripts/check-exports $<TARGET_FILE:${target}>
                         ${export_lists})
        set_tests_properties(${name}.exports PROPERTIES LABELS "${name};exports")
    endif()
    quelm_install(${name} ${target} ${CMAKE_CURRENT_SOURCE_DIR}/include
                  "${ARG_DEPS}" "${ARG_PRIVATE_DEPS}")
endfunction()

# Header-level code compiled into each deliverable that includes it. Its
# headers live in the library's include/ unless INCLUDE_DIR names another.
#   quelm_header_library(<name> [INCLUDE_DIR <dir>] [DEPS ...])
function(quelm_header_library name)
    cmake_parse_arguments(ARG "" "INCLUDE_DIR" "DEPS" ${ARGN})
    if(NOT ARG_INCLUDE_DIR)
        set(ARG_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    add_library(quelm_${name}_headers INTERFACE)
    add_library(quelm::${name} ALIAS quelm_${name}_headers)
    target_include_directories(quelm_${name}_headers INTERFACE
        $<BUILD_INTERFACE:${ARG_INCLUDE_DIR}>)
    target_link_libraries(quelm_${name}_headers INTERFACE ${ARG_DEPS})
    quelm_install(${name} quelm_${name}_headers ${ARG_INCLUDE_DIR} "${ARG_DEPS}" "")
endfunction()

# A GoogleTest binary registered with CTest, labelled with the name of the
# directory that declares it (the library's). Label a test "tsan" to have the tsan preset run it.
#   quelm_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
function(quelm_test name)
    if(NOT QUELM_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    set(target test_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE ${QUELM_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    # One label per test: list-valued properties do not survive discovery, so
    # extra labels are joined to the library's ("thread+tsan"); ctest -L takes
    # a regular expression and matches either part.
    set(labels ${lib} ${ARG_LABELS})
    list(JOIN labels "+" labels)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${name}."
        PROPERTIES LABELS "${labels}"
        DISCOVERY_TIMEOUT 60)
endfunction()

# A Google Benchmark binary; built by the default preset, run by scripts/bench.
# Name each benchmark "ours/<case>" or "peer/<case>" so the script pairs them.
#   quelm_bench(<name> SOURCES ... [LIBS ...])
function(quelm_bench name)
    if(NOT QUELM_BUILD_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    target_compile_options(bench_${name} PRIVATE ${QUELM_WARNINGS})
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# A libFuzzer target, built only by the fuzz preset. Its seed corpus lives in
# fuzz/corpus/<name>/ beside the source; scripts/fuzz runs it.
#   quelm_fuzz(<name> SOURCES ... [LIBS ...])
function(quelm_fuzz name)
    if(NOT QUELM_BUILD_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# A table generated by a script in the tree: the test regenerates it into the
# build directory and fails on any difference from the committed file.
#   quelm_generated_table(<script.py> <committed file>)
function(quelm_generated_table script committed)
    if(NOT QUELM_BUILD_TESTS)
        return()
    endif()
    get_filename_component(name ${committed} NAME)
    get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    add_test(NAME ${lib}.generated.${name}
             COMMAND ${QUELM_ROOT}/scripts/check-generated ${script} ${committed}
                     ${CMAKE_CURRENT_BINARY_DIR}/regenerated/${name})
    set_tests_properties(${lib}.generated.${name} PROPERTIES LABELS "${lib}")
endfunction()
