# Copies PROGRAM alone into SCRATCH and runs it for the dialog: it must say
# that the dialog module is missing, and end with status 1.
# cmake -DPROGRAM=... -DSCRATCH=dir -P check_lone_program.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
get_filename_component(name "${PROGRAM}" NAME)
file(COPY "${PROGRAM}" DESTINATION "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "${SCRATCH}/${name}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                TIMEOUT 60)
message(STATUS "exit status ${status}; output:\n${output}${errors}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${status}")
endif()
set(want "The update dialog cannot be loaded: no orvik-update-qt.so beside the program")
string(FIND "${errors}" "${want}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "stderr does not hold '${want}'")
endif()
