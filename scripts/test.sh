#!/usr/bin/env bash
# Builds and runs every test: the formatting check; the whole suite built with g++
# (Release), then under address and undefined behaviour sanitizers with g++ and with
# clang (each with -Werror); then each further stage in scripts/ci/ (clang-tidy,
# fuzzing, valgrind, the Windows build under wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/install-deps.sh
if [[ ! -d $root/../shared/corpus/real ]]; then
  echo "note: $root/../shared/corpus/real is absent: the tests on real files (corpus_xlrd, RealStreams.*," \
    "Corpus.*, the real streams of the fast walk and of win32.same_answers) are skipped"
fi

echo "== formatting"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run --Werror "${sources[@]}"

build_and_test() {  # name, then cmake arguments
  local name=$1
  shift
  echo "== $name"
  cmake -S "$root" -B "$root/build-ci-$name" -G Ninja "$@" >/dev/null
  cmake --build "$root/build-ci-$name" -j "$jobs"
  ctest --test-dir "$root/build-ci-$name" -j "$jobs" --output-on-failure
}

# The benchmarks are built (never run) here, so that they keep compiling.
build_and_test gcc -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
build_and_test gcc-sanitize -DCMAKE_BUILD_TYPE=Debug -DCELLSIFT_SANITIZE=ON -DCELLSIFT_BENCH=OFF -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER=gcc
build_and_test clang-sanitize -DCMAKE_BUILD_TYPE=Debug -DCELLSIFT_SANITIZE=ON -DCELLSIFT_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang

for stage in scripts/ci/*.sh; do
  [[ -e $stage ]] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done
echo "== all tests passed"
