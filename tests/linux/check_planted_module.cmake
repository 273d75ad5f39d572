# Copies PROGRAM into SCRATCH with a copy of MODULE beside it that its group
# can change, and runs it for the dialog: it must not load the module, say
# on stderr which check failed and that /s still works, and end with status 1.
# cmake -DPROGRAM=... -DMODULE=... -DSCRATCH=dir -P check_planted_module.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
# The folder itself passes the checks whatever the umask.
file(CHMOD "${SCRATCH}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(REAL_PATH "${SCRATCH}" folder)
get_filename_component(name "${PROGRAM}" NAME)
file(COPY "${PROGRAM}" DESTINATION "${SCRATCH}")
file(COPY "${MODULE}" DESTINATION "${SCRATCH}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
# Were the module loaded, the dialog would open offscreen and never end.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(PROGRAM "${SCRATCH}/${name}")
set(STATUS 1)
set(OUTPUT_END "")
set(ERRORS_CONTAIN "The update dialog cannot be loaded: ${folder}/orvik-update-qt.so can be changed by the users of its group; use /s to update from the command line.\n")
include(${CMAKE_CURRENT_LIST_DIR}/run_program.cmake)
