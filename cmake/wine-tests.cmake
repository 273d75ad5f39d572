# Included right after project() of the Windows cross build (the `windows`
# preset's CMAKE_PROJECT_orvik-update_INCLUDE): the tests of the Windows
# executables under Wine. The preset leaves ORVIK_BUILD_TESTS off, so the
# other folders' GoogleTest suites are cross-built only on request
# (run-wine-tests.sh --all-suites); testing is enabled here either way.
if(NOT CMAKE_CROSSCOMPILING OR NOT WIN32 OR NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/win32/CMakeLists.txt)
  return()
endif()
enable_testing()
# GoogleTest for the target, from Debian's sources; added now because no
# folder can be added once the deferred call below runs.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The tests run the programs of hosts/sim/ and hosts/win32/: registered once
# the top directory has defined every target.
cmake_language(DEFER CALL include ${CMAKE_SOURCE_DIR}/tests/win32/CMakeLists.txt)

# The GoogleTest suites of the other folders (ORVIK_BUILD_TESTS on) find
# GoogleTest through find_package: point it at the targets built here, and
# let discovery run at test time, inside the Wine session, not at build time.
set(ORVIK_GTEST_CONFIG_DIR ${CMAKE_BINARY_DIR}/gtest-config)
file(WRITE ${ORVIK_GTEST_CONFIG_DIR}/GTestConfig.cmake
     "# GoogleTest is built in this tree (cmake/wine-tests.cmake).\n")
set(GTest_DIR ${ORVIK_GTEST_CONFIG_DIR} CACHE PATH "GoogleTest built for the target" FORCE)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
