# Runs the generator into a scratch folder and compares its output with the
# committed image files byte for byte.
# cmake -DGENERATOR=... -DSOURCE_DIR=firmware -DWORK_DIR=... -P regenerate_images.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${GENERATOR}" "${WORK_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${status}")
endif()
foreach(name orvik2-a.bin orvik2-b.bin)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/${name}"
                          "${SOURCE_DIR}/${name}" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name}: the generator's output differs from the committed file")
  endif()
  message(STATUS "${name}: remade byte for byte")
endforeach()
