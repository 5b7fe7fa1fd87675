#!/usr/bin/env bash
# The virtual handheld: the firmware's program, exactly as staged, on Debian's
# armel kernel on QEMU's raspi0 board (an ARM core, a 320 x 240 framebuffer
# of 16 bits per pixel, the buttons as a joystick, a console keyboard), with
# the scenarios driven over its serial console and checked from here:
#
#   scripts/device.sh [--window | --no-window] [--shared | --both] [SCENARIO...]
#   scripts/device.sh [--window | --no-window] [--shared] --console
#   scripts/device.sh [--shared] --power-cuts [--trials N]
#   scripts/device.sh --bench [--runs N]
#
# Sets up what it needs (scripts/install-deps.sh, the ARM root, the ARM build,
# the screenshot check), stages the program as for the firmware, assembles the
# firmware (device/firmware.sh) and boots it (device/handheld.sh) to run the
# scenarios (default all: calibration buttons held-restart control-c no-device), or with
# --console to give this terminal its console, or with --power-cuts to cut
# its power before, during and after saves of the calibration on an SD card
# (device/powercut.sh, N cuts per file system over the save; no window). With
# a display ($DISPLAY) QEMU shows the panel in a window, a second between
# steps, unless --no-window. It boots the firmware's default, the static
# build (scripts/static-firmware.sh) on an image without any shared library:
# screenshots land in build/device/static/shots/, the console in
# build/device/static/console.log, the power cuts' in
# build/device/static/powercut/. --shared does the same with the shared
# build on an image with its libraries, into build/device/; --both runs the
# scenarios on the shared image, then on the static one, and prints their
# figures side by side (--static, the default, is still taken). --bench boots
# one image with both programs and tslib's ts_calibrate and measures their
# first second, N runs each (default 5), in build/device/bench/
# (device/benchreport.sh prints the table): a benchmark, which fails only
# when it could not measure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
scenarioNames=(calibration buttons held-restart control-c no-device)
answer_help "usage: scripts/device.sh [--window | --no-window] [--shared | --both] [SCENARIO...]   boot it and run the scenarios
       scripts/device.sh [--window | --no-window] [--shared] --console                  boot it and give this terminal its console
       scripts/device.sh [--shared] --power-cuts [--trials N]                             cut its power around saves, N cuts per file system
       scripts/device.sh --bench [--runs N]                                               both programs and ts_calibrate, N runs each: the table
scenarios: ${scenarioNames[*]} (default all); --window shows the panel (default when \$DISPLAY is set);
the static program on an image without shared libraries unless --shared (the shared one with its libraries);
--both: the shared image, then the static one" "$@"
window=${DISPLAY:+1}
console=
images=(static)
powerCuts=
trials=
bench=
runs=
while [ $# -gt 0 ]; do
  case $1 in
    --window) window=1 ;;
    --no-window) window= ;;
    --console) console=1 ;;
    --static) images=(static) ;;
    --shared) images=(shared) ;;
    --both) images=(shared static) ;;
    --power-cuts) powerCuts=1 window= ;;
    --bench) bench=1 window= ;;
    --trials | --runs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "$1 needs a whole number from 1"
      declare "${1#--}=$2"
      shift
      ;;
    -*) refuse "unknown option '$1'" ;;
    *) break ;;
  esac
  shift
done
for scenario in "$@"; do
  [[ " ${scenarioNames[*]} " == *" $scenario "* ]] || refuse "no scenario '$scenario' (${scenarioNames[*]})"
done
[ -z "$console" ] || [ $# -eq 0 ] || refuse "--console runs no scenario, not '$*'"
[ -z "$console" ] || [ ${#images[@]} -eq 1 ] || refuse "--console boots one image, not --both"
[ -z "$powerCuts" ] || { [ $# -eq 0 ] && [ -z "$console" ] && [ ${#images[@]} -eq 1 ]; } ||
  refuse "--power-cuts runs no scenario, gives no console and uses one image"
[ -z "$trials" ] || [ -n "$powerCuts" ] || refuse "--trials goes with --power-cuts"
[ -z "$bench" ] || { [ $# -eq 0 ] && [ -z "$console$powerCuts" ] && [ "${images[*]}" = static ]; } ||
  refuse "--bench runs no scenario, gives no console and boots its own image"
[ -z "$runs" ] || [ -n "$bench" ] || refuse "--runs goes with --bench"
[ $# -gt 0 ] || set -- "${scenarioNames[@]}"
gui=()
[ -z "$window" ] || gui=(qemu-system-gui)  # QEMU's window
scripts/install-deps.sh "${gui[@]}"
jobs=$(nproc)
# The builds of scripts/test.sh, configured again so that a build folder made
# before a target was added knows it.
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$jobs" --target shotcheck >/dev/null

# Firmware_IMAGE OUT: the image's firmware assembled in OUT/firmware.
# shellcheck disable=SC2317  # called by name, as Firmware_"$image"
Firmware_shared() {  # Firmware_shared OUT [FIRMWARE_OPTION...]
  scripts/arm-sysroot.sh build/arm-sysroot
  cmake -S . -B build/arm --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/arm -j "$jobs" --target touchtest simdriver menu_standin exithold simbuttons benchrun savetrace \
    skipfilesync >/dev/null
  local stage=build/device/stage
  rm -rf "$stage"
  DESTDIR=$PWD/$stage cmake --install build/arm --strip >/dev/null
  device/firmware.sh "${@:2}" "$1/firmware" build/arm-sysroot build/arm "$stage"
}
# shellcheck disable=SC2317
Firmware_static() {
  scripts/static-firmware.sh >/dev/null
  device/firmware.sh --static "$1/firmware" build/static-root build/static build/static/image
}
# The shared image with the static program and ts_calibrate beside it.
Firmware_bench() {
  scripts/static-firmware.sh >/dev/null
  Firmware_shared "$1" --bench build/static/image
}
declare -A outOf=([shared]=build/device [static]=build/device/static [bench]=build/device/bench)

if [ -n "$powerCuts" ]; then
  Firmware_"${images[0]}" "${outOf[${images[0]}]}"
  exec device/powercut.sh ${trials:+--trials "$trials"} "${outOf[${images[0]}]}/firmware" "${outOf[${images[0]}]}"
fi
if [ -n "$bench" ]; then
  out=${outOf[bench]}
  Firmware_bench "$out"
  echo "device: the benchmark's image: the shared program, the static one and ts_calibrate"
  BENCH_RUNS=${runs:-5} device/handheld.sh "$out/firmware" build/native/device/shotcheck "$out" bench ||
    { echo "device: not measured: the benchmark's run failed (its console: $out/console.log)" >&2; exit 1; }
  exec device/benchreport.sh "${runs:-5}" "$out/bench"
fi
if [ -n "$console" ]; then
  Firmware_"${images[0]}" "${outOf[${images[0]}]}"
  exec device/handheld.sh ${window:+--window} --console "${outOf[${images[0]}]}/firmware"
fi
status=0
for image in "${images[@]}"; do
  out=${outOf[$image]}
  Firmware_"$image" "$out"
  echo "device: the $image image"
  device/handheld.sh ${window:+--window} "$out/firmware" build/native/device/shotcheck "$out" "$@" || status=1
done
[ ${#images[@]} -gt 1 ] || exit "$status"

# Side by side, from what each run noted in OUT/figures.
Figure() {  # Figure IMAGE KEY: the value noted, or -
  local figures=${outOf[$1]}/figures
  [ -f "$figures" ] || { echo -; return; }
  awk -v key="$2" '$1 == key { print $2; found = 1 } END { if (!found) print "-" }' "$figures"
}
row() { printf 'device: %-44s %12s %12s\n' "$@"; }
row "side by side" "${images[@]}"
row "initramfs (bytes)" "$(stat -c %s build/device/firmware/initramfs.cpio)" \
  "$(stat -c %s build/device/static/firmware/initramfs.cpio)"
row "boot to ready (s)" "$(Figure shared boot)" "$(Figure static boot)"
row "  of which the guest's own time (s)" "$(Figure shared ready)" "$(Figure static ready)"
for scenario in "$@"; do
  [ "$(Figure shared "start-$scenario")" != - ] || continue
  row "start to first target, $scenario (s)" "$(Figure shared "start-$scenario")" "$(Figure static "start-$scenario")"
done
exit "$status"
