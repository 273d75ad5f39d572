# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine: a throwaway
# Wine session with an X display of its own, so that nothing of the user's
# Wine set-up is used or changed.
#   . tests/win32/wine-session.sh && orvik_wine_session_start
# Exports WINEPREFIX, WINEDEBUG and DISPLAY, and ends the session (the
# wineserver, Xvfb, the prefix) when the calling shell exits: it sets the
# EXIT trap, so the caller must not set one of its own.

orvik_wine_session_end() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "${orvik_xvfb_pid:-}" ] && kill "$orvik_xvfb_pid" 2>/dev/null || true
  [ -n "${orvik_wine_session:-}" ] && rm -rf "$orvik_wine_session"
  return 0
}

orvik_wine_session_start() {
  orvik_wine_session=$(mktemp -d /tmp/orvik-wine.XXXXXX)
  export WINEPREFIX=$orvik_wine_session/prefix
  export WINEDEBUG=-all
  orvik_xvfb_pid=""
  trap orvik_wine_session_end EXIT

  # An X display of our own for the dialogs: Xvfb picks a free number and
  # writes it once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$orvik_wine_session/display" \
    </dev/null >/dev/null 2>&1 &
  orvik_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$orvik_wine_session/display" ] && break
    sleep 0.1
  done
  [ -s "$orvik_wine_session/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(tr -d '\n' <"$orvik_wine_session/display")

  # Wine's background services must not inherit the test runner's pipes, or
  # a run can hang for minutes; a crash must not wait in the debugger's dialog.
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  # There is no window manager on the display: Wine draws the windows' frames
  # and captions itself (and does not wait for a manager when one closes).
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1
}
