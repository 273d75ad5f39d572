# orvik-update-sim as a program: its own options end it with status 2, a
# fault given on its command line reaches the device, and its trace file
# holds one line per feature call. Virtual time throughout.
# Run with -DSIM=<orvik-update-sim> -DWORK=<scratch directory>.

function(run_sim expected_status)
  execute_process(COMMAND ${SIM} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT status STREQUAL "${expected_status}")
    message(FATAL_ERROR "${ARGN}: status ${status}, wanted ${expected_status}\n${out}\n${err}")
  endif()
  set(sim_out "${out}" PARENT_SCOPE)
  set(sim_err "${err}" PARENT_SCOPE)
endfunction()

foreach(bad "--sim-bogus" "--sim-fault=refuse=1" "--sim-device=C" "--sim-trace=")
  run_sim(2 /s --sim-virtual-time ${bad})
  string(FIND "${sim_err}" "${bad}" at)
  if(at EQUAL -1 OR NOT sim_out STREQUAL "")
    message(FATAL_ERROR "${bad}: stderr '${sim_err}', stdout '${sim_out}'")
  endif()
endforeach()

# A trace file that cannot be opened ends the program before the entry runs.
run_sim(2 /s --sim-virtual-time --sim-trace=${WORK}/no-such-folder/trace.txt)
string(FIND "${sim_err}" "no-such-folder/trace.txt" at)
if(at EQUAL -1 OR NOT sim_out STREQUAL "")
  message(FATAL_ERROR "unopenable trace: stderr '${sim_err}', stdout '${sim_out}'")
endif()

# The device never comes back: the run fails.
run_sim(1 /s --sim-virtual-time --sim-fault=no-return)

file(MAKE_DIRECTORY ${WORK})
set(trace ${WORK}/trace.txt)
file(REMOVE ${trace})
run_sim(0 --sim-virtual-time /s --sim-trace=${trace})
file(STRINGS ${trace} lines)
list(LENGTH lines count)
# IDENTIFY, START, 187 blocks, end of data, RESET: two calls each.
if(NOT count EQUAL 382)
  message(FATAL_ERROR "trace has ${count} lines")
endif()
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9]+ (SET|GET) [0-9a-f]+$")
    message(FATAL_ERROR "bad trace line '${line}'")
  endif()
  string(REGEX REPLACE "^[0-9]+ [A-Z]+ " "" hex "${line}")
  string(LENGTH "${hex}" hex_length)
  if(NOT hex_length EQUAL 80)
    message(FATAL_ERROR "bad trace line '${line}'")
  endif()
endforeach()
string(REPEAT "0" 76 zeros76)
string(REPEAT "0" 74 zeros74)
list(GET lines 0 first)
list(GET lines 1 second)
if(NOT first STREQUAL "0 SET 0008${zeros76}" OR NOT second STREQUAL "50 GET 000802${zeros74}")
  message(FATAL_ERROR "trace begins '${first}' '${second}'")
endif()
list(GET lines 380 reset)
if(NOT reset MATCHES "^[0-9]+ SET 00ff0+$")
  message(FATAL_ERROR "trace's RESET line '${reset}'")
endif()

# Two devices updated at once: each line names its device, and each device's
# lines are one whole update of their own, in order.
set(fleet_trace ${WORK}/fleet-trace.txt)
file(REMOVE ${fleet_trace})
run_sim(0 --sim-virtual-time --sim-device=A --sim-device=B /s /all --sim-trace=${fleet_trace})
file(STRINGS ${fleet_trace} fleet_lines)
foreach(device 1 2)
  set(device_lines "")
  foreach(line IN LISTS fleet_lines)
    if(NOT line MATCHES "^[0-9]+ (SET|GET) [0-9a-f]+ [12]$")
      message(FATAL_ERROR "bad fleet trace line '${line}'")
    endif()
    if(line MATCHES " ${device}$")
      list(APPEND device_lines "${line}")
    endif()
  endforeach()
  list(LENGTH device_lines count)
  list(GET device_lines 0 first)
  list(GET device_lines 380 reset)
  if(NOT count EQUAL 382 OR NOT first MATCHES "^0 SET 0008" OR NOT reset MATCHES " SET 00ff0+ ${device}$")
    message(FATAL_ERROR "device ${device}: ${count} lines, first '${first}', RESET '${reset}'")
  endif()
endforeach()
