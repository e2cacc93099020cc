#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere,
# and runs the command from there: it must find its plug-in and the host libraries
# from its own place, and carry its man page and docs.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
tree=$work/moved
fail() { echo "install test: $*" >&2; exit 1; }

cd /
names=$("$tree/bin/cellsift" --names "$source/samples/sample.xls") || fail "the moved command failed"
[[ $names == $'Fruit\nNotes\nMeasurements' ]] || fail "the moved command printed: $names"
"$tree/bin/cellsift" --sheet Fruit "$source/samples/sample.xls" | grep -qx 'Apple,0.5,12,6' ||
  fail "the moved command did not read a sheet"

for file in "$tree"/bin/cellsift "$tree"/lib*/cellsift/*; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ $runpath != *"$build"* && $runpath != *::* && $runpath != *: && $runpath != :* ]] ||
    fail "$file has the RUNPATH '$runpath'"
done

page=$(find "$tree/share/man/man1" -name cellsift.1 2>/dev/null | head -1)
[[ -n $page ]] || fail "no man page cellsift.1"
grep -q '^\.TH cellsift 1' "$page" || fail "$page is not a man page"
grep -q 'SYNOPSIS' "$page" || fail "$page has no SYNOPSIS"
# The page reads without a warning from man (its own locale) or from groff in
# plain ASCII, shows no anchor of a link, and names only files that are installed.
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || fail "man -l failed on $page"
[[ -z $warnings ]] || fail "man -l warns: $warnings"
warnings=$(groff -ww -man -z "$page" 2>&1) || fail "groff failed on $page"
[[ -z $warnings ]] || fail "groff warns: $warnings"
! grep -n '\\\[la\]#\|](#' "$page" || fail "$page shows the anchors of links"
for sample in $(grep -o 'samples/[A-Za-z0-9_.]*' "$page" | sort -u); do
  [[ -f $tree/share/doc/cellsift/$sample ]] || fail "$page names $sample, which is not installed"
done
for doc in README.md cellsift.md architecture.md; do
  [[ -f $tree/share/doc/cellsift/$doc ]] || fail "no $doc in share/doc/cellsift"
done
echo "install test: the moved tree works"
