#!/usr/bin/env bash
# CI stage: clang-tidy (Debian 12's, 14) with the checks of .clang-tidy over every C
# and C++ source of the tree's own that a Linux build compiles: the plug-in, the
# stand-in host, the command, the Python module, the tests, the benchmarks, the fuzz
# target and its helpers, and their headers (GoogleTest's, pybind11's and the system's
# are not looked at). Left out: the Windows-only sources (reading/win32/, the tests'
# thread start) and bench/freexl_read.c, which bench/compare.sh compiles against
# FreeXL. It reads the compile database of a clang configure in build-ci-tidy/
# (nothing is built). Any finding fails the stage; the findings are listed once each.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-ci-tidy
jobs=$(nproc)

bash scripts/install-deps.sh clang clang-tidy cmake ninja-build pkg-config libgsf-1-dev liblzma-dev libcli11-dev nettle-dev \
  libgtest-dev libbenchmark-dev python3-dev pybind11-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCELLSIFT_PYTHON=ON -DCELLSIFT_FUZZ=ON -DCELLSIFT_SANITIZE=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
echo "25-tidy: clang-tidy over $(grep -c '"file"' "$build/compile_commands.json") sources, $jobs jobs"
# The checkout's headers, and no others: its path as a regular expression.
root_pattern=$(sed 's/[].*^$+?(){}|\[]/\\&/g' <<<"$root")
log=$build/tidy.log
status=0
run-clang-tidy-14 -p "$build" -j "$jobs" -quiet \
  -header-filter="^$root_pattern/" >"$log" 2>&1 || status=$?
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): ' | sort -u || true)
if ((status != 0)) || [[ -n $findings ]]; then
  if [[ -n $findings ]]; then
    echo "$findings" | sed "s|^$root/||" >&2
  else
    tail -40 "$log" >&2
  fi
  echo "25-tidy: FAILED ($(echo -n "$findings" | grep -c . || true) findings; the whole log: $log)" >&2
  exit 1
fi
echo "25-tidy: no finding"
