# shellcheck shell=bash
# Sourced by the checks of where a program loads its run-time DLLs from.
# The program runs from a folder of its own beside a planted DLL under each
# name (plant_dlls), with Wine's trace of the modules it loads on its
# stderr (WINEDEBUG=+loaddll); each DLL must have been loaded, and only
# from the system folder (expect_system_dlls). Needs fail() of the caller.

# The DLLs that are loaded at run time, not imported.
ORVIK_RUNTIME_DLLS=(hid.dll winmm.dll comctl32.dll)

# Copies program into dir, beside the planted DLL under each of the names.
plant_dlls() { # dir program planted_dll
  mkdir -p "$1"
  cp "$2" "$1/"
  for dll in "${ORVIK_RUNTIME_DLLS[@]}"; do
    cp "$3" "$1/$dll"
  done
}

# Every path Wine's trace says was loaded, one a line, in lower case.
loaded_modules() { # trace
  sed -n 's/.*:loaddll:[a-z_]* Loaded L"\([^"]*\)".*/\1/p' "$1" | sed 's/\\\\/\\/g' | tr '[:upper:]' '[:lower:]'
}

expect_system_dlls() { # trace dll...
  local trace=$1 modules dll loads load
  shift
  modules=$(loaded_modules "$trace")
  for dll in "$@"; do
    # The loads of this file name, from whatever folder.
    loads=$(awk -v dll="$dll" '{ n = split($0, part, "\\"); if (part[n] == dll) print }' <<<"$modules")
    if [ -z "$loads" ]; then
      fail "$dll was not loaded (modules: $(tr '\n' ' ' <<<"$modules"))"
      continue
    fi
    while read -r load; do
      [ "$load" = "c:\\windows\\system32\\$dll" ] || fail "$dll was loaded from $load, not from the system folder"
    done <<<"$loads"
  done
}
