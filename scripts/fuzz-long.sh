#!/usr/bin/env bash
# Fuzzes cellsift for a given time on several cores and reports what the run did.
#
#   scripts/fuzz-long.sh [SECONDS [JOBS]]     defaults: 600 seconds, every core
#
# Builds the fuzz preset, writes the seed corpus, then runs cellsift_fuzz in fork
# mode with JOBS workers. The corpus grows in build-fuzz/corpus from run to run;
# crashes, leaks, timeouts and memory blow-ups land in build-fuzz/findings/ (the run
# goes on past them). Prints CPU-hours, executions, coverage and findings, and
# exits 1 when there was any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
jobs=${2:-$(nproc)}
build=$root/build-fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target cellsift_fuzz cellsift_fuzz_seeds >/dev/null
rm -rf "$build/seeds"
"$build/bin/cellsift_fuzz_seeds" "$build/seeds" "$root/../shared/corpus/real"
mkdir -p "$build/corpus" "$build/findings"
log=$build/fuzz-long.log
findingsBefore=$(find "$build/findings" -type f | wc -l)

# Sets cpuNow to the CPU seconds (user and system) of this shell's finished children;
# `times` must run in this shell itself, not in a command substitution.
readCpu() {
  times >"$build/times.txt"
  cpuNow=$(tail -1 "$build/times.txt" |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%.0f", t }')
}

echo "fuzz-long: $jobs jobs for $seconds s, log in $log"
readCpu
cpuBefore=$cpuNow
start=$(date +%s)
set +e
"$build/bin/cellsift_fuzz" -fork="$jobs" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -dict="$root/fuzz/dict" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -artifact_prefix="$build/findings/" -print_final_stats=1 \
  "$build/corpus" "$build/seeds" "$root/fuzz/regressions" >"$log" 2>&1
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
counters=$(sed -nE 's/^INFO: Loaded [0-9]+ modules? +\(([0-9]+) inline 8-bit counters\).*/\1/p' "$log" | head -1)
# Edges of the whole corpus, counted by one plain pass over it (fork mode's "cov" counts otherwise).
edges=$("$build/bin/cellsift_fuzz" -runs=0 "$build/corpus" 2>&1 | sed -nE 's/.*INITED cov: ([0-9]+) .*/\1/p' | tail -1)
findings=$(($(find "$build/findings" -type f | wc -l) - findingsBefore))

echo "fuzz-long: wall time        ${elapsed} s, $jobs jobs"
awk -v c="$cpu" -v j="$jobs" -v s="$elapsed" \
  'BEGIN { printf "fuzz-long: CPU-hours        %.2f used (%.2f for %d jobs over the wall time)\n", c / 3600, j * s / 3600, j }'
echo "fuzz-long: executions       ${execs:-?}"
echo "fuzz-long: coverage         ${edges:-?} of ${counters:-?} instrumented edges, ${ft:-?} features, corpus ${corp:-?} inputs"
echo "fuzz-long: oom/timeout/crash ${failures:-?}, new findings $findings (in $build/findings)"

# Line coverage of the plug-in's code reached by the corpus, from a source-based
# coverage build of the replay command (clang's profile runtime, no sanitizers).
if command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
  cov_build=$root/build-fuzz-cov
  flags="-fprofile-instr-generate -fcoverage-mapping"
  cmake -S "$root" -B "$cov_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCELLSIFT_TESTS=OFF -DCELLSIFT_BENCH=OFF "-DCMAKE_CXX_FLAGS=$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate \
    -DCMAKE_MODULE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
  cmake --build "$cov_build" --target cellsift_replay >/dev/null
  rm -f "$cov_build"/replay-*.profraw
  find "$build/corpus" "$build/seeds" "$root/fuzz/regressions" -type f ! -name '*.md' -print0 |
    LLVM_PROFILE_FILE="$cov_build/replay-%p.profraw" xargs -0 -n 500 "$cov_build/bin/cellsift_replay" >/dev/null || true
  llvm-profdata merge -o "$cov_build/replay.profdata" "$cov_build"/replay-*.profraw
  llvm-cov report "$cov_build/bin/cellsift_replay" -instr-profile="$cov_build/replay.profdata" \
    "$root/host" "$root/biff" "$root/cells" |
    awk 'NF >= 13 && $1 != "Filename" { printf "fuzz-long: %-26s lines %5s missed %3s %8s   branches %4s missed %3s %8s\n", $1, $8, $9, $10, $11, $12, $13 }'
fi
if ((findings > 0 || status != 0)); then
  echo "fuzz-long: FINDINGS: minimise each with '$build/bin/cellsift_fuzz -minimize_crash=1 -runs=100000 FILE'" >&2
  exit 1
fi
