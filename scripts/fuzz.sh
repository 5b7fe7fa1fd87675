#!/usr/bin/env bash
# Builds the loop fuzzer with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz and runs it for a bounded time from the committed seed corpus.
# New inputs it finds are kept in build/fuzz/corpus; a failing input is written
# to build/fuzz/artifacts/ and the run fails. Stopping the script stops the
# fuzzer too.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/command_line.sh
answer_help "usage: scripts/fuzz.sh [SECONDS]   run the loop fuzzer for SECONDS (a whole number, default 60)" "$@"
count_argument SECONDS 60 "$@"
seconds=$count

scripts/install-deps.sh
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOUCHTEST_FUZZ=ON -DTOUCHTEST_TESTS=OFF >/dev/null
cmake --build "$dir" --target loop_fuzzer -j "$(nproc)" >/dev/null
mkdir -p "$dir/corpus" "$dir/artifacts"
log=$dir/fuzz.log

# The fuzzer runs in the background so that a signal to this script is acted
# on at once. The program's library turns SIGTERM into a quit event, which the
# fuzzer's loop takes as input, so it is stopped with SIGINT (libFuzzer's own
# "interrupted"), and killed if that does not end it.
stop_fuzzer() {
  kill -INT "$fuzzer" 2>/dev/null || return 0
  for _ in $(seq 40); do
    kill -0 "$fuzzer" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$fuzzer" 2>/dev/null || true
}
# -timeout: a pass never blocks, so an input that runs for seconds is a hang.
"$dir/fuzz/loop_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" fuzz/corpus >"$log" 2>&1 &
fuzzer=$!
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064  # the signal's name is meant to be expanded now
  trap "stop_fuzzer; echo 'fuzz: stopped by SIG$signal; the log is in $log' >&2; exit 1" "$signal"
done
status=0
wait "$fuzzer" || status=$?
trap - INT TERM HUP

if [ "$status" != 0 ]; then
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
