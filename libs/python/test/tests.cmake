# The embedded-interpreter tests (GoogleTest, one interpreter per process)
# and the extension modules that /usr/bin/python3.11 imports under pytest.
if(NOT QUELM_BUILD_TESTS)
    return()
endif()

pkg_check_modules(QUELM_PY3_EMBED REQUIRED IMPORTED_TARGET python3-embed)

file(GLOB python_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
quelm_test(python SOURCES ${python_test_sources} test/interpreter.cpp
    LIBS quelm::python PkgConfig::QUELM_PY3_EMBED)

# Nothing of libpython may be loaded by the runtime itself.
add_test(NAME python.no_libpython_needed
         COMMAND sh -c "! readelf -d \"$1\" | grep -q libpython" sh $<TARGET_FILE:quelm_python>)
set_tests_properties(python.no_libpython_needed PROPERTIES LABELS python)

execute_process(
    COMMAND ${QUELM_PYTHON_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"
    OUTPUT_VARIABLE python_ext_suffix OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(python_module_dir ${CMAKE_CURRENT_BINARY_DIR}/modules)
file(GLOB python_test_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/python/*.cpp)
foreach(source IN LISTS python_test_modules)
    get_filename_component(module ${source} NAME_WE)
    add_library(${module} MODULE ${source})
    target_link_libraries(${module} PRIVATE quelm::python)
    target_compile_options(${module} PRIVATE ${QUELM_WARNINGS})
    set_target_properties(${module} PROPERTIES
        PREFIX "" SUFFIX ${python_ext_suffix}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${python_module_dir})
endforeach()

set(python_test_environment
    PYTHONPATH=${python_module_dir} PYTHONDONTWRITEBYTECODE=1 PYTHONNOUSERSITE=1)
if(QUELM_SANITIZE STREQUAL "asan")
    # The interpreter is not instrumented: the runtime is preloaded, and
    # Python's own allocator is replaced by malloc so that ASan sees every
    # object. The C++ runtime is preloaded too, for ASan finds the real
    # __cxa_throw only in libraries present at start-up (the interpreter
    # itself links no C++). The interpreter keeps memory until exit by
    # design: no leak check.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
                    OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND python_test_environment "LD_PRELOAD=${asan_runtime} ${cxx_runtime}" PYTHONMALLOC=malloc
         ASAN_OPTIONS=detect_leaks=0:abort_on_error=1)
endif()
if(QUELM_SANITIZE STREQUAL "tsan")
    # The TSan runtime needs static TLS that a module loaded later cannot
    # get: it is preloaded, with the C++ runtime for the same reason as above.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                    OUTPUT_VARIABLE tsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
                    OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND python_test_environment "LD_PRELOAD=${tsan_runtime} ${cxx_runtime}")
endif()
add_test(NAME python.pytest
         COMMAND ${QUELM_PYTHON_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/test/python)
set_tests_properties(python.pytest PROPERTIES LABELS python ENVIRONMENT "${python_test_environment}")

# An application's module built against an installed copy (not under the
# sanitizers: the installed objects are instrumented there).
if(NOT QUELM_SANITIZE)
    add_test(NAME python.installed_module
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test/install_module/run ${CMAKE_BINARY_DIR}
                     ${QUELM_PYTHON_EXECUTABLE} ${python_ext_suffix})
    set_tests_properties(python.installed_module PROPERTIES LABELS python)
endif()
