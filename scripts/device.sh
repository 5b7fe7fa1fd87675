#!/usr/bin/env bash
# The virtual handheld: the firmware's program, exactly as staged, on Debian's
# armel kernel on QEMU's raspi0 board (an ARM core, a 320 x 240 framebuffer
# of 16 bits per pixel, the buttons as a joystick, a console keyboard), with
# the scenarios driven over its serial console and checked from here:
#
#   scripts/device.sh [--window | --no-window] [SCENARIO...]
#   scripts/device.sh [--window | --no-window] --console
#
# Sets up what it needs (scripts/install-deps.sh, the ARM root, the ARM build,
# the screenshot check), stages the program as for the firmware, assembles the
# firmware (device/firmware.sh) and boots it (device/handheld.sh) to run the
# scenarios (default all: calibration buttons control-c no-device), or with
# --console to give this terminal its console. With a display ($DISPLAY) QEMU
# shows the panel in a window, a second between steps, unless --no-window.
# Screenshots land in build/device/shots/, the console in
# build/device/console.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
scenarioNames=(calibration buttons control-c no-device)
answer_help "usage: scripts/device.sh [--window | --no-window] [SCENARIO...]   boot it and run the scenarios
       scripts/device.sh [--window | --no-window] --console         boot it and give this terminal its console
scenarios: ${scenarioNames[*]} (default all); --window shows the panel (default when \$DISPLAY is set)" "$@"
window=${DISPLAY:+1}
console=
while [ $# -gt 0 ]; do
  case $1 in
    --window) window=1 ;;
    --no-window) window= ;;
    --console) console=1 ;;
    -*) refuse "unknown option '$1'" ;;
    *) break ;;
  esac
  shift
done
for scenario in "$@"; do
  [[ " ${scenarioNames[*]} " == *" $scenario "* ]] || refuse "no scenario '$scenario' (${scenarioNames[*]})"
done
[ -z "$console" ] || [ $# -eq 0 ] || refuse "--console runs no scenario, not '$*'"
[ $# -gt 0 ] || set -- "${scenarioNames[@]}"
gui=()
[ -z "$window" ] || gui=(qemu-system-gui)  # QEMU's window
scripts/install-deps.sh "${gui[@]}"
scripts/arm-sysroot.sh build/arm-sysroot
jobs=$(nproc)
# The builds of scripts/test.sh, configured again so that a build folder made
# before a target was added knows it.
cmake -S . -B build/arm --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/arm -j "$jobs" --target touchtest simdriver menu_standin exithold simbuttons >/dev/null
cmake --build build/native -j "$jobs" --target shotcheck >/dev/null

stage=build/device/stage
rm -rf "$stage"
DESTDIR=$PWD/$stage cmake --install build/arm --strip >/dev/null
device/firmware.sh build/device/firmware build/arm-sysroot build/arm "$stage"
if [ -n "$console" ]; then
  exec device/handheld.sh ${window:+--window} --console build/device/firmware
fi
device/handheld.sh ${window:+--window} build/device/firmware build/native/device/shotcheck build/device "$@"
