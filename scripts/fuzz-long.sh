#!/usr/bin/env bash
# Fuzzes cellsift for a given time on several cores and reports what the run did.
#
#   scripts/fuzz-long.sh [SECONDS [JOBS [TARGET [CORPUS]]]]
#
# Defaults: 600 seconds, every core, cellsift_fuzz (the record-level mutator;
# cellsift_fuzz_bytes mutates bytes only), build-fuzz/corpus.
#
# Builds the fuzz preset, writes the seed corpus, then runs TARGET in fork mode with
# JOBS workers. The corpus grows in CORPUS from run to run; crashes, leaks, timeouts
# and memory blow-ups land in build-fuzz/findings/ (the run goes on past them).
# Prints CPU-hours, executions, coverage and findings, and exits 1 when there was
# any finding. Runs with other corpus folders may go on side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
jobs=${2:-$(nproc)}
target=${3:-cellsift_fuzz}
build=$root/build-fuzz
corpus=$(realpath -m "${4:-$build/corpus}")
name=$(basename "$corpus")
fuzzer=$build/bin/$target

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$target" cellsift_fuzz_bytes cellsift_fuzz_seeds >/dev/null
seeds=$build/seeds-$name
rm -rf "$seeds"
"$build/bin/cellsift_fuzz_seeds" "$seeds" "$root/../shared/corpus/real"
mkdir -p "$corpus" "$build/findings"
log=$build/fuzz-long-$name.log
findingsBefore=$(find "$build/findings" -type f | wc -l)

# Sets cpuNow to the CPU seconds (user and system) of this shell's finished children;
# `times` must run in this shell itself, not in a command substitution.
readCpu() {
  times >"$build/times-$name.txt"
  cpuNow=$(tail -1 "$build/times-$name.txt" |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%.0f", t }')
}

echo "fuzz-long: $target, $jobs jobs for $seconds s, corpus $corpus, log in $log"
readCpu
cpuBefore=$cpuNow
start=$(date +%s)
set +e
"$fuzzer" -fork="$jobs" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -dict="$root/fuzz/dict" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -artifact_prefix="$build/findings/" -print_final_stats=1 \
  "$corpus" "$seeds" "$root/fuzz/regressions" >"$log" 2>&1
status=$?
set -e
elapsed=$(($(date +%s) - start))
readCpu
cpu=$((cpuNow - cpuBefore))

# The last progress line of fork mode: "#EXECS: cov: C ft: F corp: N exec/s E oom/timeout/crash: a/b/c time: Ts ..."
last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
execs=$(sed -nE 's/^#([0-9]+): .*/\1/p' <<<"$last")
ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$last")
corp=$(sed -nE 's/.* corp: ([0-9]+) .*/\1/p' <<<"$last")
failures=$(sed -nE 's/.* oom\/timeout\/crash: ([0-9]+\/[0-9]+\/[0-9]+) .*/\1/p' <<<"$last")
# Edges and features of the whole corpus, counted by one plain pass over it (fork mode's
# "cov" counts otherwise); the byte-mutation target counts the same.
plain=$("$build/bin/cellsift_fuzz_bytes" -runs=0 "$corpus" 2>&1 || true)
inited=$(grep -E 'INITED cov:' <<<"$plain" | tail -1 || true)
counters=$(sed -nE 's/^INFO: Loaded [0-9]+ modules? +\(([0-9]+) inline 8-bit counters\).*/\1/p' <<<"$plain" | head -1)
edges=$(sed -nE 's/.*INITED cov: ([0-9]+) .*/\1/p' <<<"$inited")
corpusFt=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$inited")
findings=$(($(find "$build/findings" -type f | wc -l) - findingsBefore))

echo "fuzz-long: wall time        ${elapsed} s, $jobs jobs"
awk -v c="$cpu" -v j="$jobs" -v s="$elapsed" \
  'BEGIN { printf "fuzz-long: CPU-hours        %.2f used (%.2f for %d jobs over the wall time)\n", c / 3600, j * s / 3600, j }'
echo "fuzz-long: executions       ${execs:-?}"
echo "fuzz-long: coverage         ${edges:-?} of ${counters:-?} instrumented edges, ${corpusFt:-?} features" \
  "(fork mode's last line: ft ${ft:-?}), corpus ${corp:-?} inputs"
echo "fuzz-long: oom/timeout/crash ${failures:-?}, new findings $findings (in $build/findings)"

# Line coverage of the plug-in's code reached by the corpus, from a source-based
# coverage build of the replay command (clang's profile runtime, no sanitizers).
if command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
  cov_build=$root/build-fuzz-cov
  flags="-fprofile-instr-generate -fcoverage-mapping"
  if [[ ! -f $cov_build/build.ninja ]]; then  # configured once: runs side by side share it
    cmake -S "$root" -B "$cov_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DCELLSIFT_TESTS=OFF -DCELLSIFT_BENCH=OFF "-DCMAKE_CXX_FLAGS=$flags" \
      -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate \
      -DCMAKE_MODULE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
  fi
  cmake --build "$cov_build" --target cellsift_replay >/dev/null
  profiles=$cov_build/profiles-$name
  rm -rf "$profiles"
  mkdir -p "$profiles"
  find "$corpus" "$seeds" "$root/fuzz/regressions" -type f ! -name '*.md' -print0 |
    LLVM_PROFILE_FILE="$profiles/replay-%p.profraw" xargs -0 -n 500 "$cov_build/bin/cellsift_replay" >/dev/null || true
  llvm-profdata merge -o "$profiles/replay.profdata" "$profiles"/replay-*.profraw
  llvm-cov report "$cov_build/bin/cellsift_replay" -instr-profile="$profiles/replay.profdata" \
    "$root/interface" "$root/host" "$root/biff" "$root/cells" |
    awk 'NF >= 13 && $1 != "Filename" { printf "fuzz-long: %-26s lines %5s missed %3s %8s   branches %4s missed %3s %8s\n", $1, $8, $9, $10, $11, $12, $13 }'
fi
if ((findings > 0 || status != 0)); then
  echo "fuzz-long: FINDINGS: minimise each with '$fuzzer -minimize_crash=1 -runs=100000 FILE'" >&2
  exit 1
fi
