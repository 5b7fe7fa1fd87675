#!/usr/bin/env bash
# The virtual handheld: the firmware's program, exactly as staged, on Debian's
# armel kernel on QEMU's raspi0 board (an ARM core, a 320 x 240 framebuffer
# of 16 bits per pixel, the buttons as a joystick, a console keyboard), with
# the scenarios driven over its serial console and checked from here:
#
#   scripts/device.sh [--window | --no-window] [--static | --both] [SCENARIO...]
#   scripts/device.sh [--window | --no-window] [--static] --console
#   scripts/device.sh --power-cuts [--trials N]
#
# Sets up what it needs (scripts/install-deps.sh, the ARM root, the ARM build,
# the screenshot check), stages the program as for the firmware, assembles the
# firmware (device/firmware.sh) and boots it (device/handheld.sh) to run the
# scenarios (default all: calibration buttons held-restart control-c no-device), or with
# --console to give this terminal its console, or with --power-cuts to cut
# its power before, during and after saves of the calibration on an SD card
# (device/powercut.sh, N cuts per file system over the save; no window). With
# a display ($DISPLAY) QEMU shows the panel in a window, a second between
# steps, unless --no-window. Screenshots land in build/device/shots/, the
# console in build/device/console.log, the power cuts' in build/device/powercut/.
# --static does the same with the static build (scripts/static-firmware.sh)
# on an image without any shared library, into build/device/static/; --both
# runs the scenarios on the shared image, then on the static one, and prints
# their figures side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
scenarioNames=(calibration buttons held-restart control-c no-device)
answer_help "usage: scripts/device.sh [--window | --no-window] [--static | --both] [SCENARIO...]   boot it and run the scenarios
       scripts/device.sh [--window | --no-window] [--static] --console                  boot it and give this terminal its console
       scripts/device.sh --power-cuts [--trials N]                                        cut its power around saves, N cuts per file system
scenarios: ${scenarioNames[*]} (default all); --window shows the panel (default when \$DISPLAY is set);
--static: the static program on an image without shared libraries; --both: the shared image, then the static one" "$@"
window=${DISPLAY:+1}
console=
images=(shared)
powerCuts=
trials=
while [ $# -gt 0 ]; do
  case $1 in
    --window) window=1 ;;
    --no-window) window= ;;
    --console) console=1 ;;
    --static) images=(static) ;;
    --both) images=(shared static) ;;
    --power-cuts) powerCuts=1 window= ;;
    --trials)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "--trials needs a whole number from 1"
      trials=$2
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
[ -z "$powerCuts" ] || { [ $# -eq 0 ] && [ -z "$console" ] && [ "${images[*]}" = shared ]; } ||
  refuse "--power-cuts runs no scenario, gives no console and uses the shared image"
[ -z "$trials" ] || [ -n "$powerCuts" ] || refuse "--trials goes with --power-cuts"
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
Firmware_shared() {
  scripts/arm-sysroot.sh build/arm-sysroot
  cmake -S . -B build/arm --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/arm -j "$jobs" --target touchtest simdriver menu_standin exithold simbuttons savetrace skipfilesync >/dev/null
  local stage=build/device/stage
  rm -rf "$stage"
  DESTDIR=$PWD/$stage cmake --install build/arm --strip >/dev/null
  device/firmware.sh "$1/firmware" build/arm-sysroot build/arm "$stage"
}
# shellcheck disable=SC2317
Firmware_static() {
  scripts/static-firmware.sh >/dev/null
  device/firmware.sh --static "$1/firmware" build/static-root build/static build/static/image
}
declare -A outOf=([shared]=build/device [static]=build/device/static)

if [ -n "$powerCuts" ]; then
  Firmware_shared build/device
  exec device/powercut.sh ${trials:+--trials "$trials"} build/device/firmware build/device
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
