#!/usr/bin/env bash
# Installs the build into a temporary prefix and moves the tree, then builds the
# example of docs/c-api.md against it as another program would: with
# pkg-config (the shared library, and the archive) and with find_package in a
# CMake project; each runs and prints what the document shows.
#   install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER [C_FLAGS]
# Exits 77 (skipped) when pkg-config or the C compiler is missing.
set -euo pipefail
build=$1
source=$2
cc=$3
cflags=${4:-}
for tool in pkg-config "$cc"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool on this machine"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "C API install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
pc=$(find "$prefix" -name cellsift.pc | head -1)
[[ -n $pc ]] || fail "no cellsift.pc installed"
[[ -f $prefix/include/cellsift.h ]] || fail "no include/cellsift.h installed"
libdir=$(dirname "$(dirname "$pc")")
for file in libcellsift.so libcellsift.so.0 libcellsift.a; do
  [[ -e $libdir/$file ]] || fail "no $file in $libdir"
done

cmake -DDOC="$source/docs/c-api.md" -DOUT_C="$work/example.c" -DOUT_TEXT="$work/expected.txt" \
  -P "$source/tests/capi/doc_example.cmake"
sample=$source/samples/sample.xls
check() {  # check WHAT PROGRAM [env...]
  local what=$1 program=$2
  shift 2
  local out
  out=$(cd / && env "$@" "$program" "$sample") || fail "$what: the example failed"
  [[ $out == "$(cat "$work/expected.txt")" ]] || fail "$what: the example printed: $out"
  echo "C API install test: $what: the example printed what the document shows"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2086 # the flags are words
"$cc" $cflags -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/shared" "$work/example.c" \
  $(pkg-config --cflags --libs cellsift) || fail "cc with pkg-config failed"
check "pkg-config, shared" "$work/shared" LD_LIBRARY_PATH="$libdir"
# shellcheck disable=SC2086
"$cc" $cflags -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/static" "$work/example.c" \
  $(pkg-config --cflags cellsift) $(pkg-config --static --libs cellsift | sed 's/-lcellsift\b/-l:libcellsift.a/') ||
  fail "cc with pkg-config --static failed"
! readelf -d "$work/static" | grep -q 'libcellsift' || fail "the static example needs libcellsift.so"
check "pkg-config, static" "$work/static"

mkdir "$work/project"
cp "$work/example.c" "$work/project/"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(uses_cellsift C)
find_package(cellsift 0.1 REQUIRED)
add_executable(example example.c)
target_link_libraries(example PRIVATE cellsift::cellsift)
CMAKE
cmake -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "find_package(cellsift) failed"; }
cmake --build "$work/project/build" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the CMake project's build failed"; }
check "find_package" "$work/project/build/example"
