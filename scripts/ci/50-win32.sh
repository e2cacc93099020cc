#!/usr/bin/env bash
# CI stage: the 32-bit Windows build (mingw-w64 i686) and its tests under wine.
#  1. installs the cross compiler and wine (scripts/install-deps-win32.sh);
#  2. builds the win32 preset (build-win32/) and runs `ctest --preset win32`:
#     every test program of the tree, the plug-in module tests, and the check of
#     cellsift.vokw32's exports and imports;
#  3. runs the Windows command and the Linux command on every stream that the
#     plug-in's unit tests build, on ../shared/corpus/real and the encrypted
#     workbooks of ../shared/corpus/encrypted (when there), and requires the
#     same answers (tests/win32/same_answers.py). The Linux command is
#     build-ci-gcc's when the CI's g++ stage built it, else one built here in
#     build-win32/linux-ref.
# One wine server serves the whole stage and is stopped at its end.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-win32
jobs=$(nproc)
wine_run=("$root/cmake/wine-run.sh" "--prefix=$build/wineprefix")

bash scripts/install-deps-win32.sh

stop_wine() { "${wine_run[@]}" --stop; }
trap stop_wine EXIT

cmake --preset win32 >/dev/null
"${wine_run[@]}" --start  # before the build: its test discovery runs under wine too
cmake --build --preset win32 -j "$jobs"
ctest --preset win32 -j "$jobs"

# The Linux side of the comparison.
reference=$root/build-ci-gcc
needed=(bin/cellsift bin/cellsift.voka64 bin/cellsift_tests bin/libcellsift_stream_capture.so)
have_all() {
  local f
  for f in "${needed[@]}"; do [[ -e "$1/$f" ]] || return 1; done
}
if ! have_all "$reference"; then
  reference=$build/linux-ref
  cmake -S "$root" -B "$reference" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCELLSIFT_BENCH=OFF >/dev/null
  cmake --build "$reference" -j "$jobs" --target cellsift cellsift_plugin cellsift_tests cellsift_stream_capture
fi

streams=()
[[ -d "$root/../shared/corpus/real" ]] && streams=(--streams "$root/../shared/corpus/real")
[[ -f "$root/../shared/corpus/encrypted/PROVENANCE.md" ]] && streams+=(--encrypted "$root/../shared/corpus")
/usr/bin/python3 tests/win32/same_answers.py \
  --linux "$reference/bin/cellsift" \
  --windows "$build/bin/cellsift.exe" \
  --wine-run "$root/cmake/wine-run.sh" --wine-prefix "$build/wineprefix" \
  --capture-lib "$reference/bin/libcellsift_stream_capture.so" --capture "$reference/bin/cellsift_tests" \
  "${streams[@]}" --jobs "$((jobs * 2))"
