# Copies PROGRAM alone into SCRATCH and runs it for the dialog: it must say
# that the dialog module is missing, and end with status 1.
# cmake -DPROGRAM=... -DSCRATCH=dir -P check_lone_program.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
get_filename_component(name "${PROGRAM}" NAME)
file(COPY "${PROGRAM}" DESTINATION "${SCRATCH}")
# Were the module found, the dialog would open offscreen and never end.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(PROGRAM "${SCRATCH}/${name}")
set(STATUS 1)
set(OUTPUT_END "")
set(ERRORS_CONTAIN "The update dialog cannot be loaded: no orvik-update-qt.so beside the program")
include(${CMAKE_CURRENT_LIST_DIR}/run_program.cmake)
