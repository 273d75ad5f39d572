# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine: a throwaway
# Wine session with an X display of its own, so that nothing of the user's
# Wine set-up is used or changed.
#   . tests/win32/wine-session.sh && orvik_wine_session_start
# Exports WINEPREFIX, WINEDEBUG and DISPLAY, and ends the session (the
# wineserver, Xvfb, the prefix) when the calling shell exits: it sets the
# EXIT trap, so the caller must not set one of its own. When a step of the
# start fails, it says so on stderr and returns 1.

orvik_wine_session_end() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "${orvik_xvfb_pid:-}" ] && kill "$orvik_xvfb_pid" 2>/dev/null || true
  [ -n "${orvik_wine_session:-}" ] && rm -rf "$orvik_wine_session"
  return 0
}

# Runs one step of the start (a command and its arguments) with its output
# in a file of its own in the session's folder (a service the step leaves
# running keeps writing there); when it fails, says which step, how, and the
# end of what it printed.
orvik_wine_session_step() { # WHAT COMMAND [ARGS...]
  local what=$1 log status=0
  shift
  log=$(mktemp "$orvik_wine_session/step.XXXXXX") || return 1
  "$@" </dev/null >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  if [ "$status" -eq 124 ] && [ "$1" = timeout ]; then
    echo "Wine session: $what did not end within $2 s" >&2
  else
    echo "Wine session: $what failed (status $status)" >&2
  fi
  tail -n 20 "$log" | sed 's/^/  /' >&2
  return 1
}

orvik_wine_session_start() {
  orvik_wine_session=$(mktemp -d /tmp/orvik-wine.XXXXXX) ||
    { echo "Wine session: cannot make a folder in /tmp" >&2; return 1; }
  export WINEPREFIX=$orvik_wine_session/prefix
  export WINEDEBUG=-all
  orvik_xvfb_pid=""
  trap orvik_wine_session_end EXIT

  # An X display of our own for the dialogs: Xvfb picks a free number and
  # writes it once it accepts clients. The wait ends at once if it dies, and
  # is long for one that lives: on a loaded machine it can start slowly.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$orvik_wine_session/display" \
    </dev/null >"$orvik_wine_session/xvfb.log" 2>&1 &
  orvik_xvfb_pid=$!
  for _ in $(seq 300); do
    [ -s "$orvik_wine_session/display" ] && break
    kill -0 "$orvik_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! [ -s "$orvik_wine_session/display" ]; then
    if kill -0 "$orvik_xvfb_pid" 2>/dev/null; then
      echo "Wine session: Xvfb gave no display number within 30 s" >&2
    else
      echo "Wine session: Xvfb did not start" >&2
    fi
    tail -n 20 "$orvik_wine_session/xvfb.log" | sed 's/^/  /' >&2
    return 1
  fi
  DISPLAY=:$(tr -d '\n' <"$orvik_wine_session/display")
  export DISPLAY

  # Wine's background services must not inherit the test runner's pipes, or
  # a run can hang for minutes (each step's output goes to a file); a crash
  # must not wait in the debugger's dialog.
  mkdir -p "$WINEPREFIX" || { echo "Wine session: cannot make $WINEPREFIX" >&2; return 1; }
  orvik_wine_session_step "wineserver -p" wineserver -p || return 1
  orvik_wine_session_step "wineboot -i" timeout 300 wine wineboot -i || return 1
  orvik_wine_session_step "turning off the crash dialog" \
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f || return 1
  # There is no window manager on the display: Wine draws the windows' frames
  # and captions itself (and does not wait for a manager when one closes).
  orvik_wine_session_step "turning off managed windows" \
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f || return 1
}
