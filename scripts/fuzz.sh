#!/usr/bin/env bash
# Builds the loop fuzzer with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and runs it for a bounded time from the committed seed corpus.
#   usage: scripts/fuzz.sh [SECONDS]      (default 60)
# New inputs it finds are kept in build/fuzz/corpus; a failing input is written
# to build/fuzz/artifacts/ and the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh
dir=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOUCHTEST_FUZZ=ON -DTOUCHTEST_TESTS=OFF >/dev/null
cmake --build "$dir" --target loop_fuzzer -j "$(nproc)" >/dev/null
mkdir -p "$dir/corpus" "$dir/artifacts"
log=$dir/fuzz.log
# -timeout: a pass never blocks, so an input that runs for seconds is a hang.
if ! "$dir/fuzz/loop_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
     -artifact_prefix="$dir/artifacts/" "$dir/corpus" fuzz/corpus >"$log" 2>&1; then
  grep -v '^#' "$log" | tail -40
  echo "fuzz: FAILED; the input is in $dir/artifacts/, the whole log in $log"
  exit 1
fi
stat() { sed -n "s/^stat::$1: *//p" "$log"; }
runs=$(stat number_of_executed_units)
rate=$(stat average_exec_per_sec)
final=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
echo "fuzz: $runs inputs in ${seconds} s ($rate exec/s), no failure;" \
  "coverage $(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$final") edges," \
  "corpus $(sed -n 's|.* corp: \([0-9]*\)/\([^ ]*\).*|\1 inputs (\2)|p' <<<"$final")"
