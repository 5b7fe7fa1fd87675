#!/usr/bin/env bash
# The benchmark's table (scripts/device.sh --bench): from the runs the guest
# measured (device/handheld.sh's bench, OUT/bench: a line a run, "NAME
# first-target MS resident KB mapped-files N mapped-bytes BYTES save MS"),
# the median of each figure for the shared program, the static one and
# tslib's ts_calibrate, and each program's ratio to ts_calibrate, beside the
# aims for the first target (within 6x on the shared build, 2x on the
# static). The core is emulated: the figures are indicative, and an aim
# missed is said, not a failure.
#
# usage: device/benchreport.sh RUNS BENCH_FILE
#   exits 1 when a program has fewer than RUNS measured runs: not measured
set -euo pipefail
source "$(dirname "$0")/../scripts/command_line.sh"
answer_help "$(sed -n '/^# usage:/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//')" "$@"
{ [ $# = 2 ] && [[ $1 =~ ^[1-9][0-9]*$ ]]; } || refuse "takes RUNS and the bench file, not '$*'"
[ -f "$2" ] || { echo "device: not measured: no runs in $2" >&2; exit 1; }

awk -v runs="$1" '
  function median(name, key,   n, i, j, v, t) {
    n = count[name]
    for (i = 1; i <= n; i++) v[i] = value[name, key, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    n = ++count[$1]
    for (i = 2; i < NF; i += 2) value[$1, $i, n] = $(i + 1)
  }
  END {
    split("shared static ts_calibrate", names, " ")
    for (k = 1; k <= 3; k++) if (count[names[k]] < runs) {
      printf "device: not measured: %d of %d runs of %s\n", count[names[k]], runs, names[k] > "/dev/stderr"
      exit 1
    }
    printf "device: medians of %d runs each, the programs in turn in one boot (an emulated core: indicative only)\n", runs
    row = "device: %-30s %10s %10s %12s %10s %10s\n"
    printf row, "", "shared", "static", "ts_calibrate", "shared/ts", "static/ts"
    split("first-target resident mapped-files mapped-bytes save", keys, " ")
    split("first target drawn (ms)|resident at first touch (kB)|files mapped|bytes mapped|last lift to file (ms)", titles, "|")
    for (k = 1; k <= 5; k++) {
      s = median("shared", keys[k]); t = median("static", keys[k]); c = median("ts_calibrate", keys[k])
      format = keys[k] ~ /^(first-target|save)$/ ? "%.1f" : "%d"
      printf row, titles[k], sprintf(format, s), sprintf(format, t), sprintf(format, c),
        (c > 0 ? sprintf("%.2f", s / c) : "-"), (c > 0 ? sprintf("%.2f", t / c) : "-")
      if (k == 1) { first["shared"] = s / c; first["static"] = t / c }
    }
    printf "device: first target against ts_calibrate: shared %.2f (aim 6) %s, static %.2f (aim 2) %s\n",
      first["shared"], (first["shared"] <= 6 ? "met" : "missed"), first["static"], (first["static"] <= 2 ? "met" : "missed")
  }' "$2"
