#!/usr/bin/env bash
# CI stage: the end-to-end tests once under valgrind memcheck, which must report no
# error: the robustness tests (fuzz regressions, the real streams whole, cut and with
# bytes changed, all through the call helper), in one shard per core, and the stand-in
# host's own tests. The host's slabs and mappings are used as shipped: it tells memcheck
# where each array and block begins and ends (standin/src/checkers.h).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-ci-valgrind
jobs=$(nproc)

bash scripts/install-deps.sh valgrind g++ cmake ninja-build libgtest-dev

# Optimised as shipped, with the debug information that valgrind's reports need.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCELLSIFT_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$build" --target cellsift_robustness_tests standin_tests cellsift_capi_test

memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
          --track-origins=yes --quiet --suppressions="$root/scripts/ci/valgrind.supp")
echo "40-valgrind: robustness tests under memcheck, $jobs shards"
pids=()
for ((i = 0; i < jobs; i++)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i "${memcheck[@]}" "$build/bin/cellsift_robustness_tests" \
    --gtest_brief=1 >"$build/valgrind-$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < jobs; i++)); do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "40-valgrind: shard $i failed:" >&2
    tail -60 "$build/valgrind-$i.log" >&2
  fi
done
echo "40-valgrind: stand-in host tests under memcheck"
if ! "${memcheck[@]}" "$build/bin/standin_tests" --gtest_brief=1 >"$build/valgrind-standin.log" 2>&1; then
  failed=1
  echo "40-valgrind: standin_tests failed:" >&2
  tail -60 "$build/valgrind-standin.log" >&2
fi
echo "40-valgrind: the C API's test under memcheck"
if ! "${memcheck[@]}" "$build/bin/cellsift_capi_test" "$root/samples/sample.xls" >"$build/valgrind-capi.log" 2>&1; then
  failed=1
  echo "40-valgrind: cellsift_capi_test failed:" >&2
  tail -60 "$build/valgrind-capi.log" >&2
fi
((failed == 0)) || exit 1
echo "40-valgrind: no memcheck error"
