#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the native build, its suite
# again on the other SDL 1.2 (sdl12-compat, when this machine's is the classic
# library), a bounded run of the loop fuzzer, the planted faults (scripts/mutants.sh), then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the ARM
# cross build's suite under qemu-arm, end-to-end tests included; the static
# ARM build (scripts/static-firmware.sh) and its suite, end-to-end tests
# included, the same way; the scenarios of the virtual handheld (the
# staged ARM binary on an ARM kernel under qemu-system-arm, the shared image
# and the static one) and power cuts on it; the ARM program
# built with a toolchain file of the kind a firmware build system generates;
# and every command of the README, in order, in a clean clone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
answer_help "usage: scripts/test.sh   install what is missing, build and run every test (no options)" "$@"
no_arguments "$@"
scripts/install-deps.sh
jobs=$(nproc)

# ctest ARGS... (through sdl12-compat with WITH_SDL12_COMPAT=1). Under
# CI=true, where everything the tests need is installed, a test may skip only
# as not applicable to the binary under test: its reason begins "not
# applicable:" (a window of a binary without a window driver, a library
# preloaded into a static program). Any other skip fails the run.
ctest_without_skips() {
  local log dir=. name skipped=() status=0
  log=$(mktemp)
  ${WITH_SDL12_COMPAT:+scripts/sdl12-compat.sh} ctest "$@" | tee "$log" || status=$?
  while [ $# -gt 0 ]; do [ "$1" != --test-dir ] || dir=$2; shift; done
  while read -r name; do
    awk -v name="$name" '
      substr($0, length($0) - length(name) - 9 + 1) == "Testing: " name { inside = 1 }  # "N/M Testing: NAME"
      inside && /^not applicable:/ { found = 1 }
      inside && /^<end of output>/ { exit }
      END { exit !found }' "$dir/Testing/Temporary/LastTest.log" || skipped+=("$name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  rm -f "$log"
  if [ "${CI:-}" = true ] && [ ${#skipped[@]} -gt 0 ]; then
    echo "test.sh: skipped on CI, and not as not applicable: ${skipped[*]}" >&2
    return 1
  fi
  return "$status"
}

run_suite() {  # run_suite BUILD_DIR CMAKE_OPTIONS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest_without_skips --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== native build"
run_suite build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== the native suite again, on sdl12-compat (SDL 1.2 over SDL 2, Debian 13's), unpacked from Debian's packages"
if build/native/tools/sdl_version --require classic >/dev/null 2>&1; then
  scripts/sdl12-compat.sh build/native/tools/sdl_version --require sdl12-compat
  WITH_SDL12_COMPAT=1 ctest_without_skips --test-dir build/native --output-on-failure -j "$jobs"
else
  echo "(this machine's SDL 1.2 is sdl12-compat: the native suite above ran on it)"
fi
echo "== the loop fuzzer, 60 s (clang, AddressSanitizer and UndefinedBehaviorSanitizer)"
scripts/fuzz.sh 60
echo "== planted faults: each must be caught by the suite or the fuzzer"
scripts/mutants.sh --fuzz-seconds 5
echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=0 run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTOUCHTEST_SANITIZE=ON
echo "== ARM (armel) cross build, the suite under qemu-arm"
scripts/arm-sysroot.sh build/arm-sysroot
# A folder configured before keeps its toolchain: the file is then unused.
run_suite build/arm --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DCMAKE_BUILD_TYPE=Release
echo "== end-to-end tests of the stripped ARM binary, as staged for the firmware, under qemu-arm"
rm -rf build/arm/image
DESTDIR=$PWD/build/arm/image cmake --install build/arm --strip >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/arm/CMakeCache.txt)
TOUCHTEST_BINARY=$PWD/build/arm/image$prefix/touchtest TOUCHTEST_EMULATOR="qemu-arm -cpu arm926 -L $PWD/build/arm-sysroot" \
TOUCHTEST_EXITHOLD=$PWD/build/arm/tools/libexithold.so TOUCHTEST_SDL_VERSION=$PWD/build/arm/tools/sdl_version \
  ctest_without_skips --test-dir build/native -L e2e --output-on-failure -j "$jobs"
echo "== the static ARM build: one executable, SDL 1.2 built from Debian's source, PNG alone; its suite under qemu-arm"
scripts/static-firmware.sh
ctest_without_skips --test-dir build/static --output-on-failure -j "$jobs"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/static/CMakeCache.txt)
echo "== end-to-end tests of the static binary under qemu-arm (the rows of a window do not apply: it has no window driver)"
TOUCHTEST_BINARY=$PWD/build/static/image$prefix/touchtest TOUCHTEST_EMULATOR="qemu-arm -cpu arm926" TOUCHTEST_NO_WINDOW=1 \
TOUCHTEST_EXITHOLD=none TOUCHTEST_SDL_VERSION=$PWD/build/static/tools/sdl_version \
  ctest_without_skips --test-dir build/native -L e2e --output-on-failure -j "$jobs"
echo "== the virtual handheld: the staged ARM binary on an ARM kernel, framebuffer, joystick and console keyboard;"
echo "   the shared image, then the static one, side by side"
scripts/device.sh --no-window --both
echo "== power cuts on the virtual handheld: the calibration file old or new, whole, on ext4 and vfat"
scripts/device.sh --power-cuts
echo "== the ARM program with a toolchain file that names only the compiler and the root, the Korean card"
root=$PWD/build/arm-sysroot
rm -rf build/arm-plain
PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH= \
PKG_CONFIG_LIBDIR=$root/usr/lib/arm-linux-gnueabi/pkgconfig:$root/usr/share/pkgconfig \
  cmake -S . -B build/arm-plain -DCMAKE_TOOLCHAIN_FILE=cmake/tests/plain-toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTOUCHTEST_CARD=ko >/dev/null
cmake --build build/arm-plain -j "$jobs"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/arm-plain/CMakeCache.txt)
cmake -DBUILD="$PWD/build/arm-plain" -DSOURCE="$PWD" -DPREFIX="$prefix" -DREADELF=readelf -DCARD=comment-ko.png \
  -P cmake/CheckFirmwareImage.cmake
cmake -DREADELF=readelf -DBINARY=build/arm-plain/touchtest -DREADME=README.md \
  -DCOMPILER=arm-linux-gnueabi-gcc -DSYSROOT="$root" -P cmake/CheckFirmwareNeeds.cmake
cmake -DBUILD="$PWD/build/arm-plain" -DSOURCE="$PWD" -DCOMPILER=arm-linux-gnueabi-g++ -DSYSROOT="$root" \
  -P cmake/CheckArmHeaders.cmake
echo "== every command of README.md, in order, in a clean clone"
scripts/readme-commands.sh
