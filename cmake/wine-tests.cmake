# Included right after project() in the top directory of the Windows cross
# build (CMAKE_PROJECT_INCLUDE of the `windows` preset): the executables'
# tests under Wine, registered once every target is defined, since they run
# the programs that sim/ and platform/win32/ build.
if(CMAKE_CROSSCOMPILING AND WIN32)
  enable_testing()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
                 CALL include ${CMAKE_SOURCE_DIR}/tests/win32/CMakeLists.txt)
endif()
