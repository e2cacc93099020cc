#!/usr/bin/env bash
# A fresh build of only what scripts/demo.sh builds, with its options, then the
# installed tree's checks of install_test.sh: the install must need nothing that
# the demo did not build (the man page among it).
#   demo_install_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "demo install test: $*" >&2; exit 1; }

demo=$source/scripts/demo.sh
configure=$(grep -m1 '^cmake -S \. -B build' "$demo") || fail "no configure line in $demo"
build=$(grep -m1 '^cmake --build build' "$demo") || fail "no build line in $demo"
options=$(sed 's/^cmake -S \. -B build //; s/ *>.*$//' <<<"$configure")
targets=$(sed -n 's/.*--target \(.*\)$/\1/p' <<<"$build")
[[ -n $targets ]] || fail "no targets in: $build"

# shellcheck disable=SC2086 # the demo's options and targets are words
cmake -S "$source" -B "$work/build" $options >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "configure failed"; }
# shellcheck disable=SC2086
cmake --build "$work/build" -j 4 --target $targets >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "build failed"; }
bash "$(dirname "$0")/install_test.sh" "$work/build" "$source"
