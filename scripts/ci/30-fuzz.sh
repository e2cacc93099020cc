#!/usr/bin/env bash
# CI stage: the libFuzzer target. Builds the fuzz preset (clang, libFuzzer, address and
# undefined behaviour sanitizers), runs every regression input once, then fuzzes for
# SECONDS of wall time (default 180) split over the cores, from the seed corpus.
# Then fuzzes the compound-file layer's own reading (cellsift_fuzz_compound) for a sixth of
# that (10 s at least). Fails on any crash, leak, timeout or memory blow-up; the input is left in
# build-fuzz/ci-findings/.
#
#   scripts/ci/30-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:-180}
jobs=$(nproc)
build=$root/build-fuzz

# clang with its libFuzzer and sanitizer runtimes.
bash scripts/install-deps.sh clang libclang-rt-14-dev cmake ninja-build

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target cellsift_fuzz cellsift_fuzz_seeds
fuzzer=$build/bin/cellsift_fuzz

mapfile -t regressions < <(find "$root/fuzz/regressions" -type f ! -name '*.md' | sort)
echo "30-fuzz: replaying ${#regressions[@]} regression inputs"
"$fuzzer" -runs=1 "${regressions[@]}" >"$build/ci-regressions.log" 2>&1 || {
  tail -40 "$build/ci-regressions.log"
  echo "30-fuzz: a regression input fails" >&2
  exit 1
}

rm -rf "$build/ci-seeds" "$build/ci-corpus" "$build/ci-findings"
mkdir -p "$build/ci-corpus" "$build/ci-findings"
"$build/bin/cellsift_fuzz_seeds" "$build/ci-seeds" "$root/../shared/corpus/real"

echo "30-fuzz: fuzzing for $seconds s with $jobs jobs"
log=$build/ci-fuzz.log
status=0
"$fuzzer" -fork="$jobs" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/dict" -artifact_prefix="$build/ci-findings/" \
  "$build/ci-corpus" "$build/ci-seeds" "$root/fuzz/regressions" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+: cov:' "$log" | tail -1 | sed 's/^/30-fuzz: /' || true
findings=$(find "$build/ci-findings" -type f | wc -l)
if ((status != 0 || findings != 0)); then
  grep -E 'ERROR|SUMMARY|cellsift_fuzz:|Test unit written' "$log" | head -20 >&2 || true
  echo "30-fuzz: FAILED (exit $status, $findings inputs in $build/ci-findings); reproduce with" \
    "build/bin/cellsift_replay FILE" >&2
  exit 1
fi

# The compound-file layer's own reading of the tables, from its built seeds.
compound_seconds=$((seconds / 6 > 10 ? seconds / 6 : 10))
cmake --build --preset fuzz --target cellsift_fuzz_compound cellsift_fuzz_compound_seeds
rm -rf "$build/ci-compound-seeds" "$build/ci-compound-corpus"
mkdir -p "$build/ci-compound-corpus"
"$build/bin/cellsift_fuzz_compound_seeds" "$build/ci-compound-seeds" "$root/../shared/corpus/real" >/dev/null
echo "30-fuzz: fuzzing the compound-file layer for $compound_seconds s with $jobs jobs"
clog=$build/ci-fuzz-compound.log
status=0
"$build/bin/cellsift_fuzz_compound" -fork="$jobs" -max_total_time="$compound_seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -dict="$root/fuzz/compound.dict" -artifact_prefix="$build/ci-findings/" \
  "$build/ci-compound-corpus" "$build/ci-compound-seeds" >"$clog" 2>&1 || status=$?
findings=$(find "$build/ci-findings" -type f | wc -l)
if ((status != 0 || findings != 0)); then
  grep -E 'ERROR|SUMMARY|cellsift_fuzz_compound:|Test unit written' "$clog" | head -20 >&2 || true
  echo "30-fuzz: the compound-file target FAILED (exit $status, $findings inputs in $build/ci-findings)" >&2
  exit 1
fi
echo "30-fuzz: no finding"
