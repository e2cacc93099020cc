#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, quietly and without a
# display:
#   wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]
#   wine-run.sh [--prefix=DIR] --start   start a server that stays until --stop
#                                         (when none runs yet)
#   wine-run.sh [--prefix=DIR] --stop    stop the server (wineserver -k)
# The wine prefix is DIR (the toolchain passes BUILD/wineprefix), else
# WINEPREFIX, else ~/.wine; it is made on first use. Without --start, the
# server that a run starts stays for a minute after the last program ends, so
# the next start takes tens of milliseconds instead of seconds.
#
# Wine's background programs (services.exe and the rest) inherit the standard
# handles of the program that starts the server's session, and the server keeps
# those open while it runs: a pipe of ctest or cmake would then never reach its
# end. So every new server is booted here first, with /dev/null for all three.
set -euo pipefail

if [[ "${1:-}" == --prefix=* ]]; then
  export WINEPREFIX="${1#--prefix=}"
  shift
fi
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
[[ "$WINEPREFIX" == /* ]] || WINEPREFIX="$PWD/$WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32
unset DISPLAY

if [[ "${1:-}" == --stop ]]; then
  wineserver -k 2>/dev/null || true
  exit 0
fi
linger=-p60
[[ "${1:-}" == --start ]] && linger=-p

mkdir -p "$(dirname "$WINEPREFIX")"
(
  # One at a time (ctest -j): making the prefix, starting and booting a server.
  flock 9
  if [[ ! -f "$WINEPREFIX/.cellsift-ready" ]]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.cellsift-ready"
  fi
  # Answers 0 when it started a new server, 2 when one runs already.
  # (The lock's descriptor is closed for them: the server would hold the lock.)
  if wineserver "$linger" </dev/null >/dev/null 2>&1 9>&-; then
    wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"

[[ "${1:-}" == --start ]] && exit 0
exec wine "$@"
