# Runs a program and checks its exit status and the end of its output.
# cmake -DPROGRAM=... "-DARGS=a;b" -DSTATUS=1 "-DOUTPUT_END=text"
#       ["-DERRORS_CONTAIN=text"] -P run_program.cmake
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                TIMEOUT 60)
message(STATUS "exit status ${status}; output:\n${output}${errors}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "expected exit status ${STATUS}, got ${status}")
endif()
string(LENGTH "${OUTPUT_END}" want)
string(LENGTH "${output}" have)
if(have LESS want)
  message(FATAL_ERROR "the output is shorter than the expected end")
endif()
math(EXPR from "${have} - ${want}")
string(SUBSTRING "${output}" ${from} ${want} tail)
if(NOT tail STREQUAL "${OUTPUT_END}")
  message(FATAL_ERROR "the output does not end with '${OUTPUT_END}'")
endif()
if(DEFINED ERRORS_CONTAIN)
  string(FIND "${errors}" "${ERRORS_CONTAIN}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "stderr does not hold '${ERRORS_CONTAIN}'")
  endif()
endif()
