#!/usr/bin/env bash
# CI stage: the stand-in host's threads under the thread sanitizer. Builds with
# -fsanitize=thread (g++, optimised with debug information) and runs the stand-in
# host's tests, whose large blocks, mapped arrays and slabs of strings have the helpers
# fault in and clear pages (in shared runs and ahead of a slab being filled), and whose
# calls on eight threads at once hand arrays to another thread that destroys them, and the
# robustness tests, whose calls of the plug-in fill slab after slab while a helper
# faults in the next. Any report ends the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-ci-tsan

bash scripts/install-deps.sh g++ libtsan2 cmake ninja-build libgtest-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCELLSIFT_TSAN=ON -DCELLSIFT_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$build" --target standin_tests cellsift_robustness_tests

# A test forks a process whose host starts helpers of its own: the sanitizer must let it.
export TSAN_OPTIONS="halt_on_error=1 die_after_fork=0"
for tests in standin_tests cellsift_robustness_tests; do
  echo "35-tsan: $tests under the thread sanitizer"
  if ! "$build/bin/$tests" --gtest_brief=1 >"$build/tsan-$tests.log" 2>&1; then
    echo "35-tsan: $tests failed:" >&2
    grep -B2 -A40 'WARNING: ThreadSanitizer' "$build/tsan-$tests.log" | head -80 >&2 || tail -60 "$build/tsan-$tests.log" >&2
    exit 1
  fi
done
echo "35-tsan: no thread sanitizer report"
