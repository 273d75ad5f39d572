# Checks that none of PROGRAMS loads Qt at start-up: the dynamic loader
# lists what each would load (LD_TRACE_LOADED_OBJECTS, as ldd does).
# cmake "-DPROGRAMS=a;b" -P check_no_toolkit.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 "${program}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE loaded ERROR_VARIABLE errors)
  message(STATUS "${program} loads:\n${loaded}${errors}")
  # The list must be a real one for the check below to mean anything.
  if(NOT status EQUAL 0 OR NOT loaded MATCHES "libc\\.so")
    message(FATAL_ERROR "cannot list what ${program} loads (status ${status})")
  endif()
  if(loaded MATCHES "libQt6")
    message(FATAL_ERROR "${program} loads Qt at start-up")
  endif()
endforeach()
