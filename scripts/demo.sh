#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs one calibration of the real
# program in the sandbox against the simulated driver, then says what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$(nproc)" >/dev/null
out=$(mktemp -d /tmp/touchtest-demo.XXXXXX)
echo "Pressing the first target at raw (300, 200), then the second at raw (3800, 3700)..."
tools/sandbox-run --binary build/native/touchtest --out "$out" --imgtouch imgtouch \
  --menu build/native/tools/menu_standin --simdriver build/native/tools/simdriver \
  --driver "press 300 200 200 lift press 3800 3700 200 lift"
echo "Trace lines written: $(wc -l < "$out/stdout") (distinct ones below, converted from EUC-KR)"
iconv -f EUC-KR -t UTF-8 "$out/stdout" | sort | uniq -c
echo "Stored /etc/pointercal: $(cat "$out/pointercal" 2>/dev/null || echo '(none)')"
echo "Menu program started: $(grep -c '^ran' "$out/menu.record" 2>/dev/null || echo 0) time(s); exit status $(cat "$out/status")"
echo "Everything the run left is in $out"
