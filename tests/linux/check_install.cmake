# Installs the build into a scratch prefix and checks that the program, its
# dialog module, the udev rule (as built) and the manual page are in place,
# and that the installed program finds its module.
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
if(NOT EXISTS "${PREFIX}/share/man/man1/orvik-update.1")
  message(FATAL_ERROR "share/man/man1/orvik-update.1 was not installed")
endif()
file(GLOB module "${PREFIX}/lib*/orvik-update/orvik-update-qt.so"
                 "${PREFIX}/lib/*/orvik-update/orvik-update-qt.so")
if(NOT module)
  message(FATAL_ERROR "the dialog module was not installed")
endif()
# With no display, a program that has loaded its module says so; one that
# has not says that instead.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM "${PREFIX}/bin/orvik-update"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 60)
if(NOT status EQUAL 1 OR NOT errors MATCHES "No display can be opened for the update dialog")
  message(FATAL_ERROR "the installed program did not load its dialog module "
                      "(status ${status}):\n${errors}")
endif()
message(STATUS "installed bin/orvik-update, ${module} and lib/udev/rules.d/${name}")
