#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the native build, a bounded run
# of the loop fuzzer, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

run_suite() {  # run_suite BUILD_DIR CMAKE_OPTIONS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== native build"
run_suite build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== the loop fuzzer, 60 s (clang, AddressSanitizer and UndefinedBehaviorSanitizer)"
scripts/fuzz.sh 60
echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=0 run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTOUCHTEST_SANITIZE=ON
