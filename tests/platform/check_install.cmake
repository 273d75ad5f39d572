# Installs the build into a scratch prefix and checks that the program and
# the udev rule (as built) are in place.
# cmake -DBUILD_DIR=... -DPREFIX=... -DRULE=built.rules -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
if(NOT EXISTS "${PREFIX}/bin/orvik-update")
  message(FATAL_ERROR "bin/orvik-update was not installed")
endif()
get_filename_component(name "${RULE}" NAME)
# uaccess is applied by 73-seat-late.rules: the rule must come before it.
if(NOT name STRLESS "73")
  message(FATAL_ERROR "${name} does not sort before 73-seat-late.rules")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${RULE}"
                        "${PREFIX}/lib/udev/rules.d/${name}" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "lib/udev/rules.d/${name} is missing or differs from the built rule")
endif()
message(STATUS "installed bin/orvik-update and lib/udev/rules.d/${name}")
