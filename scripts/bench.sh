#!/usr/bin/env bash
# Builds the benchmarks (build/bench, -DTOUCHTEST_BENCH=ON) and runs every one
# beside its floor, on the SDL 1.2 it names, then prints each ratio against
# its aim. The start-up
# benchmark starts the real program, so it runs in the sandbox. Then, when
# the virtual handheld can run here, its first second (scripts/device.sh
# --bench): both builds and tslib's ts_calibrate on the emulated board, for
# information. Exits 1 when an aim is missed.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/command_line.sh
answer_help "usage: scripts/bench.sh [REPETITIONS]   run each benchmark REPETITIONS times (default 10), compare the medians" "$@"
count_argument REPETITIONS 10 "$@"
repetitions=$count
scripts/install-deps.sh
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOUCHTEST_BENCH=ON -DTOUCHTEST_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
results=$(realpath "$dir")/results
mkdir -p "$results"
# Which SDL 1.2 the benchmarks load (scripts/sdl12-compat.sh runs them on the other).
echo "== measured on SDL $("$dir/bench/sdl_version")"

# Each benchmark, its floor and the aim for their ratio ("-": shown, no aim),
# and what the library itself needs at the least for the same work ("-": not
# measured). When that alone is beyond the aim, the library makes the aim
# unreachable on this machine: said so, not counted as missed. A redraw holds
# one blit of the whole screen and one update of it: on x86 the library's
# blit is several times one memcpy, and sdl12-compat's update (the screen
# converted and handed to SDL 2) fifty times; a redraw is judged against that
# least of its own library as well.
pairs=(
  "pass_bench BM_Pass BM_PassFloor 1.5 -"
  "redraw_bench BM_RedrawConvertedPictures BM_CopyScreenOnce 3 BM_BlitAndUpdateScreenOnce"
  "redraw_bench BM_RedrawConvertedPictures BM_BlitAndUpdateScreenOnce 2 -"
  "redraw_bench BM_RedrawConvertedPictures BM_BlitScreenOnce - -"
  "startup_bench BM_StartUp BM_StartUpFloor 1.2 -"
)

# Repetitions interleaved at random, so that a change in the machine's load
# falls on a benchmark and its floor alike.
flags=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
       --benchmark_report_aggregates_only=true --benchmark_out_format=json)
# Debian's benchmark library is built without NDEBUG and says so on every
# program's start; said once, in words, after the runs.
debugLine='^\*\*\*WARNING\*\*\* Library was built as DEBUG'
for program in "$dir"/bench/*_bench; do
  name=$(basename "$program")
  echo "== $name"
  if [ "$name" = startup_bench ]; then
    status=0
    tools/sandbox-run --binary "$dir/touchtest" --out "$results/startup-sandbox" --imgtouch imgtouch --no-menu \
      --timeout 1200 --emulator "$(realpath "$program") ${flags[*]} --benchmark_out=$results/$name.json" || status=$?
    if [ "$status" = 77 ]; then
      echo "(no sandbox here: start-up not measured)"
      continue
    fi
    cat "$results/startup-sandbox/stdout" "$results/startup-sandbox/stderr" | sed "/$debugLine/d"
  else
    "$program" "${flags[@]}" --benchmark_out="$results/$name.json" 2>&1 | sed "/$debugLine/d"
  fi
done
if grep -qs '"library_build_type": "debug"' "$results"/*.json; then
  echo "(Debian's benchmark library calls itself a debug build: it times this project's optimised code"
  echo " all the same, and each benchmark runs beside its floor on it)"
fi

# The median real time of one benchmark, in nanoseconds.
median() {  # median JSON NAME
  awk -v plain="\"$2_median\"," -v manual="\"$2/manual_time_median\"," '
    $1 == "\"name\":" { found = ($2 == plain || $2 == manual) }
    found && $1 == "\"real_time\":" { time = $2 + 0 }
    found && $1 == "\"time_unit\":" {
      unit = $2; gsub(/[",]/, "", unit)
      scale = unit == "ms" ? 1e6 : unit == "us" ? 1e3 : unit == "s" ? 1e9 : 1
      printf "%.6g\n", time * scale; exit
    }' "$1"
}

echo "== ratios (median against median)"
missed=0
for pair in "${pairs[@]}"; do
  read -r name bench floor aim least <<< "$pair"
  json=$results/$name.json
  b=$({ [ -s "$json" ] && median "$json" "$bench"; } || true)
  f=$({ [ -s "$json" ] && median "$json" "$floor"; } || true)
  l=$({ [ -s "$json" ] && [ "$least" != - ] && median "$json" "$least"; } || true)
  if [ -z "$b" ] || [ -z "$f" ]; then
    printf '%-30s not measured\n' "$bench"
    continue
  fi
  awk -v b="$b" -v f="$f" -v l="$l" -v aim="$aim" -v bench="$bench" -v floor="$floor" -v least="$least" 'BEGIN {
    ratio = b / f
    unit = b >= 1e6 ? "ms" : b >= 1e3 ? "us" : "ns"
    scale = unit == "ms" ? 1e6 : unit == "us" ? 1e3 : 1
    printf "%-28s %8.2f %s  vs %-18s %8.2f %s  ratio %5.2f", bench, b / scale, unit, floor, f / scale, unit, ratio
    if (aim == "-") { print "  (for comparison)"; exit 0 }
    if (ratio <= aim + 0) { printf "  (aim %s)  met\n", aim; exit 0 }
    if (l != "" && l / f > aim + 0) {
      printf "  (aim %s)  unreachable here: %s alone is %.2f\n", aim, least, l / f
      exit 0
    }
    printf "  (aim %s)  MISSED\n", aim
    exit 1
  }' || missed=$((missed + 1))
done

# The device's first second: indicative (an emulated core), so shown, never
# counted as an aim; a guest that cannot run here is said so.
echo "== the virtual handheld: the first second of both builds and ts_calibrate (scripts/device.sh --bench)"
if command -v qemu-system-arm >/dev/null; then
  scripts/device.sh --bench || echo "(the virtual handheld could not measure here; its messages above)"
else
  echo "(no qemu-system-arm here: the virtual handheld not measured)"
fi
echo "aims missed: $missed"
[ "$missed" = 0 ]
