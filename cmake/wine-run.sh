#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, quietly and without a
# display:  wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]
# The wine prefix is DIR (the toolchain passes BUILD/wineprefix), else
# WINEPREFIX, else ~/.wine. It is made on first use. Wine's server is kept alive
# for a minute after the last program ends, so the next start takes tens of
# milliseconds instead of seconds; `WINEPREFIX=DIR wineserver -k` stops it.
set -euo pipefail

if [[ "${1:-}" == --prefix=* ]]; then
  export WINEPREFIX="${1#--prefix=}"
  shift
fi
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32
unset DISPLAY

# Parallel first runs (ctest -j) make the prefix once, one after the other.
ready="$WINEPREFIX/.cellsift-ready"
if [[ ! -f "$ready" ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$ready" ]]; then
      wineboot -i </dev/null >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Starts a lingering server unless one runs already (then it answers 2).
wineserver -p60 </dev/null >/dev/null 2>&1 || true

exec wine "$@"
