#!/usr/bin/env bash
# Sets up a fresh machine and runs every test, a stage at a time, or side by
# side where stages do not depend on each other and the machine has the
# processors free (one stage for every three):
#   clang-format, shellcheck   every C/C++ file and every shell script checked
#   native                     the native build and its whole suite
#   sdl12-compat               that suite again on the other SDL 1.2 (when this
#                              machine's is the classic library)
#   fuzzer                     the loop fuzzer, 60 s
#   planted faults             scripts/mutants.sh: each caught by the suite or the fuzzer
#   sanitizers                 the suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   arm                        the ARM cross build's suite under qemu-arm
#   arm e2e                    the end-to-end tests on the staged ARM program
#   static, static e2e         the same for the static ARM build (scripts/static-firmware.sh)
#   handheld                   the virtual handheld's scenarios, shared and static image
#   power cuts                 power cut around saves on the virtual handheld
#   plain toolchain            the ARM program with a toolchain file of a firmware build system
#   benchmarks                 the benchmarks built (scripts/bench.sh runs them)
#   readme                     every command of the README, in order, in a clean clone
# Each stage's output is kept in build/logs/STAGE.log, shown as it comes when
# stages run one at a time, and shown whole when a stage side by side fails.
# The run ends at the first failure, with its name; a line at each stage's
# end and a table at the run's end say how long each took.
#
# --under-load: the native and the sdl12-compat end-to-end suites and the
# power cuts alone, each beside twice as many busy processes as processors,
# to show that the tests hold on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
source scripts/machine.sh
answer_help "usage: scripts/test.sh [--under-load]   install what is missing, build and run every test
  --under-load   only the native and sdl12-compat end-to-end suites and the power cuts,
                 beside twice as many busy processes as processors" "$@"
underLoad=
case "$*" in
  '') ;;
  --under-load) underLoad=1 ;;
  *) refuse "takes --under-load or nothing, not '$*'" ;;
esac
runStarted=$SECONDS
scripts/install-deps.sh
jobs=$(nproc)
logs=build/logs
mkdir -p "$logs"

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

# The installed program's place in a build's image.
prefix_of() { sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$1/CMakeCache.txt"; }

# Every shell script of the tree: by name, or by its first line.
shell_scripts() {
  git ls-files | while read -r file; do
    case $file in
      *.sh | .ci/run | tools/sandbox-run | device/init) echo "$file" ;;
    esac
  done
}

# --- the stages, each a function -------------------------------------------

Stage_shellcheck() {
  local files
  mapfile -t files < <(shell_scripts)
  shellcheck --external-sources "${files[@]}"
  echo "shellcheck: ${#files[@]} scripts, nothing to say"
}
Stage_clang-format() {
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
  clang-format --dry-run --Werror "${files[@]}"
  echo "clang-format: ${#files[@]} files laid out as .clang-format says ($(clang-format --version))"
}
Stage_native() { run_suite build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo; }
Stage_sdl12-compat() {
  if build/native/tools/sdl_version --require classic >/dev/null 2>&1; then
    scripts/sdl12-compat.sh build/native/tools/sdl_version --require sdl12-compat
    WITH_SDL12_COMPAT=1 ctest_without_skips --test-dir build/native --output-on-failure -j "$jobs" "$@"
  else
    echo "(this machine's SDL 1.2 is sdl12-compat: the native suite already ran on it)"
  fi
}
Stage_fuzzer() { scripts/fuzz.sh 60; }
Stage_planted-faults() { scripts/mutants.sh --fuzz-seconds 5; }
Stage_sanitizers() {
  ASAN_OPTIONS=detect_leaks=0 run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTOUCHTEST_SANITIZE=ON
}
Stage_arm() {
  scripts/arm-sysroot.sh build/arm-sysroot
  # A folder configured before keeps its toolchain: the file is then unused.
  run_suite build/arm --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DCMAKE_BUILD_TYPE=Release
}
Stage_arm-e2e() {  # the stripped ARM binary, as staged for the firmware
  rm -rf build/arm/image
  DESTDIR=$PWD/build/arm/image cmake --install build/arm --strip >/dev/null
  TOUCHTEST_BINARY=$PWD/build/arm/image$(prefix_of build/arm)/touchtest \
  TOUCHTEST_EMULATOR="qemu-arm -cpu arm926 -L $PWD/build/arm-sysroot" \
  TOUCHTEST_EXITHOLD=$PWD/build/arm/tools/libexithold.so TOUCHTEST_SDL_VERSION=$PWD/build/arm/tools/sdl_version \
    ctest_without_skips --test-dir build/native -L e2e --output-on-failure -j "$jobs"
}
Stage_static() {  # one executable, SDL 1.2 built from Debian's source, PNG alone
  scripts/static-firmware.sh
  ctest_without_skips --test-dir build/static --output-on-failure -j "$jobs"
}
Stage_static-e2e() {  # the rows of a window do not apply: it has no window driver
  TOUCHTEST_BINARY=$PWD/build/static/image$(prefix_of build/static)/touchtest TOUCHTEST_EMULATOR="qemu-arm -cpu arm926" \
  TOUCHTEST_NO_WINDOW=1 TOUCHTEST_EXITHOLD=none TOUCHTEST_SDL_VERSION=$PWD/build/static/tools/sdl_version \
    ctest_without_skips --test-dir build/native -L e2e --output-on-failure -j "$jobs"
}
Stage_handheld() { scripts/device.sh --no-window --both; }
Stage_power-cuts() { scripts/device.sh --power-cuts; }
Stage_plain-toolchain() {  # a toolchain file that names only the compiler and the root; the Korean card
  local root=$PWD/build/arm-sysroot
  rm -rf build/arm-plain
  PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH='' \
  PKG_CONFIG_LIBDIR=$root/usr/lib/arm-linux-gnueabi/pkgconfig:$root/usr/share/pkgconfig \
    cmake -S . -B build/arm-plain -DCMAKE_TOOLCHAIN_FILE=cmake/tests/plain-toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
      -DTOUCHTEST_CARD=ko >/dev/null
  cmake --build build/arm-plain -j "$jobs"
  cmake -DBUILD="$PWD/build/arm-plain" -DSOURCE="$PWD" -DPREFIX="$(prefix_of build/arm-plain)" -DREADELF=readelf \
    -DCARD=comment-ko.png -P cmake/CheckFirmwareImage.cmake
  cmake -DREADELF=readelf -DBINARY=build/arm-plain/touchtest -DREADME=README.md \
    -DCOMPILER=arm-linux-gnueabi-gcc -DSYSROOT="$root" -P cmake/CheckFirmwareNeeds.cmake
  cmake -DBUILD="$PWD/build/arm-plain" -DSOURCE="$PWD" -DCOMPILER=arm-linux-gnueabi-g++ -DSYSROOT="$root" \
    -P cmake/CheckArmHeaders.cmake
}
Stage_benchmarks() {  # built as scripts/bench.sh builds them; timings want a quiet machine, so none is run
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOUCHTEST_BENCH=ON -DTOUCHTEST_TESTS=OFF >/dev/null
  cmake --build build/bench -j "$jobs"
}
Stage_readme() { scripts/readme-commands.sh; }

# Under load: what is built first, then what runs beside the busy processes.
Stage_build() {
  cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/native -j "$jobs"
}
Stage_native-e2e() { ctest_without_skips --test-dir build/native -L e2e --output-on-failure -j "$jobs"; }
Stage_sdl12-compat-e2e() { Stage_sdl12-compat -L e2e; }

# Each stage and the stages it needs done before it starts (whose folders
# it reads or builds again).
declare -A needs=(
  [sdl12-compat]=native [arm-e2e]="native arm" [static-e2e]="native static" [plain-toolchain]=arm
  [handheld]="native arm-e2e static-e2e" [power-cuts]=handheld
  [native-e2e]=build [sdl12-compat-e2e]=native-e2e [power-cuts-under-load]=sdl12-compat-e2e
)

# --- running them ---------------------------------------------------------

declare -A state=() took=()   # state: running, passed, failed, stopped
declare -A pidOf=() stageOf=() startedAt=()
order=()
failedStage=

# Start NAME: the stage as a job of its own (a process group, so that it can
# be stopped whole), its output to its log, and here too when it runs alone.
Start() {
  local name=$1 function=Stage_${1%-under-load}
  state[$name]=running
  startedAt[$name]=$SECONDS
  echo "== $name: started"
  if [ "$slots" = 1 ]; then
    { "$function" 2>&1 | tee "$logs/$name.log"; } &
  else
    "$function" > "$logs/$name.log" 2>&1 &
  fi
  pidOf[$name]=$!
  stageOf[$!]=$name
}

# Finished PID STATUS: the stage's line, and its log whole when it failed side by side.
Finished() {
  local name=${stageOf[$1]} status=$2
  took[$name]=$((SECONDS - ${startedAt[$name]}))
  if [ "$status" = 0 ]; then
    state[$name]=passed
    echo "== $name: passed in ${took[$name]} s"
  else
    state[$name]=failed
    [ "$slots" = 1 ] || { echo "== $name failed; its log, $logs/$name.log:"; cat "$logs/$name.log"; }
    echo "== $name: FAILED (status $status) after ${took[$name]} s"
    failedStage=${failedStage:-$name}
  fi
}

Ready() {  # Ready NAME: every stage it needs has passed
  local need
  for need in ${needs[$1]:-}; do [ "${state[$need]:-}" = passed ] || return 1; done
}

running=()  # the pids of the stages running
Running() {
  local name
  running=()
  for name in "${order[@]}"; do [ "${state[$name]:-}" != running ] || running+=("${pidOf[$name]}"); done
}

# Stop: the stages still running, ended with everything they started.
Stop() {
  local name
  for name in "${order[@]}"; do
    [ "${state[$name]:-}" = running ] || continue
    kill -TERM -- "-${pidOf[$name]}" 2>/dev/null || true
    wait "${pidOf[$name]}" 2>/dev/null || true
    state[$name]=stopped
    took[$name]=$((SECONDS - ${startedAt[$name]}))
  done
}

# The table: each stage, how long it took and how it ended.
Table() {
  local name passed=0 failed=0
  echo "== the stages"
  printf '%-24s %8s  %s\n' stage seconds result
  for name in "${order[@]}"; do
    printf '%-24s %8s  %s\n' "$name" "${took[$name]:--}" "${state[$name]:-not run}"
    case ${state[$name]:-} in
      passed) passed=$((passed + 1)) ;;
      failed) failed=$((failed + 1)) ;;
    esac
  done
  printf '%-24s %8s  %s\n' "the whole run" $((SECONDS - runStarted)) "with $slots stage(s) at a time"
  echo "stages: $passed passed, $failed failed"
}

loadPids=()
Busy() {  # Busy N: N busy processes beside the stages
  local i
  for ((i = 0; i < $1; i++)); do
    (while :; do :; done) &
    loadPids+=($!)
  done
}

Ended() {
  trap - EXIT INT TERM
  Stop
  [ ${#loadPids[@]} -eq 0 ] || kill "${loadPids[@]}" 2>/dev/null || true
  [ ${#order[@]} -eq 0 ] || Table
}
trap Ended EXIT
trap 'echo "== interrupted"; exit 130' INT TERM
set -m  # each stage a process group of its own, which Stop ends whole

if [ -n "$underLoad" ]; then
  order=(build native-e2e sdl12-compat-e2e power-cuts-under-load)
else
  order=(shellcheck clang-format native sdl12-compat fuzzer planted-faults sanitizers arm arm-e2e static static-e2e
    handheld power-cuts plain-toolchain benchmarks readme)
fi
slots=$(($(free_processors) / 3))
[ "$slots" -ge 1 ] || slots=1
[ -z "$underLoad" ] || slots=1
if [ "$slots" -gt 1 ]; then
  # The longest stage first, the checks that end a run soonest after it.
  order=(readme "${order[@]/readme/}")
  mapfile -t order < <(printf '%s\n' "${order[@]}" | sed '/^$/d')
  echo "== $slots stages at a time, each stage's output in $logs/"
fi

while :; do
  if [ -z "$failedStage" ]; then
    for name in "${order[@]}"; do
      Running
      if [ -z "${state[$name]:-}" ] && [ ${#running[@]} -lt "$slots" ] && Ready "$name"; then
        if [ "$name" = native-e2e ]; then
          echo "== $((2 * jobs)) busy processes beside the stages from now on"
          Busy $((2 * jobs))
        fi
        Start "$name"
      fi
    done
  fi
  Running
  [ ${#running[@]} -gt 0 ] || break
  status=0 finished=''
  wait -n -p finished "${running[@]}" || status=$?
  [ -n "${stageOf[${finished:-none}]:-}" ] || continue  # not a stage's end
  Finished "$finished" "$status"
  [ -z "$failedStage" ] || Stop
done
if [ -n "$failedStage" ]; then
  echo "test.sh: the stage '$failedStage' failed; its log is $logs/$failedStage.log" >&2
  exit 1
fi
for name in "${order[@]}"; do
  [ "${state[$name]:-}" = passed ] || { echo "test.sh: the stage '$name' did not run" >&2; exit 1; }
done
