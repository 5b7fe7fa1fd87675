#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the native build, a bounded run
# of the loop fuzzer, the planted faults (scripts/mutants.sh), then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the ARM
# cross build's suite under qemu-arm, end-to-end tests included; the scenarios of the virtual handheld (the
# staged ARM binary on an ARM kernel under qemu-system-arm); the ARM program
# built with a toolchain file of the kind a firmware build system generates;
# and every command of the README, in order, in a clean clone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
answer_help "usage: scripts/test.sh   install what is missing, build and run every test (no options)" "$@"
no_arguments "$@"
scripts/install-deps.sh
jobs=$(nproc)

# ctest ARGS...; under CI=true, where everything the tests need is installed,
# a skipped test fails the run.
ctest_without_skips() {
  local log
  log=$(mktemp)
  ctest "$@" | tee "$log"
  if [ "${CI:-}" = true ] && grep -q '(Skipped)$' "$log"; then
    rm -f "$log"
    echo "test.sh: tests were skipped on CI (listed above as Skipped)" >&2
    return 1
  fi
  rm -f "$log"
}

run_suite() {  # run_suite BUILD_DIR CMAKE_OPTIONS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest_without_skips --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== native build"
run_suite build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
TOUCHTEST_EXITHOLD=$PWD/build/arm/tools/libexithold.so \
  ctest_without_skips --test-dir build/native -L e2e --output-on-failure -j "$jobs"
echo "== the virtual handheld: the staged ARM binary on an ARM kernel, framebuffer, joystick and console keyboard"
scripts/device.sh --no-window
echo "== the ARM program with a toolchain file that names only the compiler and the root"
root=$PWD/build/arm-sysroot
rm -rf build/arm-plain
PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH= \
PKG_CONFIG_LIBDIR=$root/usr/lib/arm-linux-gnueabi/pkgconfig:$root/usr/share/pkgconfig \
  cmake -S . -B build/arm-plain -DCMAKE_TOOLCHAIN_FILE=cmake/tests/plain-toolchain.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/arm-plain -j "$jobs"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/arm-plain/CMakeCache.txt)
cmake -DBUILD="$PWD/build/arm-plain" -DSOURCE="$PWD" -DPREFIX="$prefix" -DREADELF=readelf -P cmake/CheckFirmwareImage.cmake
cmake -DREADELF=readelf -DBINARY=build/arm-plain/touchtest -DREADME=README.md \
  -DCOMPILER=arm-linux-gnueabi-gcc -DSYSROOT="$root" -P cmake/CheckFirmwareNeeds.cmake
echo "== every command of README.md, in order, in a clean clone"
scripts/readme-commands.sh
