#!/usr/bin/env bash
# Plants each fault of tests/planted_faults.txt alone in a scratch copy of the
# tree (build/mutants/tree; the working tree is never touched), rebuilds it
# incrementally and runs, until one of them fails: the unit stage (every test
# but the end-to-end ones and the README's, which need no source fault), the
# end-to-end stage (the real binary in the sandbox), then the loop fuzzer from
# the committed corpus for a few seconds.
# Prints a line per fault, which stage caught it or SURVIVED, and the totals;
# fails when a fault survives or a row cannot be planted.
#
#   usage: scripts/mutants.sh [--fuzz-seconds N] [--only TEXT]
#     --fuzz-seconds N   how long the fuzzer may take on each fault (default 5)
#     --only TEXT        only the faults whose description contains TEXT
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
shopt -u patsub_replacement 2>/dev/null || true  # "&" in a replacement is literal
answer_help "usage: scripts/mutants.sh [--fuzz-seconds N] [--only TEXT]
  --fuzz-seconds N   how long the fuzzer may take on each fault (default 5)
  --only TEXT        only the faults whose description contains TEXT
Plants each fault of tests/planted_faults.txt alone in build/mutants/ and says
which stage caught it; fails when one survived." "$@"
fuzzSeconds=5
only=
while [ $# -gt 0 ]; do
  case $1 in
    --fuzz-seconds)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "--fuzz-seconds needs a whole number of seconds from 1"
      fuzzSeconds=$2; shift 2 ;;
    --only)
      [ -n "${2:-}" ] || refuse "--only needs a text"
      only=$2; shift 2 ;;
    *) refuse "unknown argument '$1'" ;;
  esac
done

table=tests/planted_faults.txt
scratch=$PWD/build/mutants
tree=$scratch/tree
jobs=$(nproc)

# ---- the table -------------------------------------------------------------
names=() files=() froms=() tos=() stageLists=() libraries=()
row() {  # appends the block being read, if it has a fault
  [ -n "$name" ] || return 0
  if [ -z "$file" ] || [ -z "$from" ]; then
    echo "mutants: $table: the fault '$name' needs a file: and a from: line" >&2; exit 1
  fi
  names+=("$name") files+=("$file") froms+=("$from") tos+=("$to") stageLists+=("${stages:-unit e2e fuzz}")
  libraries+=("$library")
}
name='' file='' from='' to='' stages='' library=''
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'*) continue ;;
    '') row; name='' file='' from='' to='' stages='' library='' ;;
    'fault: '*) name=${line#fault: } ;;
    'file: '*) file=${line#file: } ;;
    'from:'*) value=${line#from:}; value=${value# }; from=${from:+$from$'\n'}$value ;;
    'to:'*) value=${line#to:}; value=${value# }; to=${to:+$to$'\n'}$value ;;
    'stages: '*) stages=${line#stages: } ;;
    'library: '*) library=${line#library: } ;;
    *) echo "mutants: $table: cannot read the line '$line'" >&2; exit 1 ;;
  esac
done < "$table"
row
if [ -n "$only" ]; then
  matched=
  for name in "${names[@]}"; do [[ $name != *"$only"* ]] || matched=1; done
  [ -n "$matched" ] || refuse "no fault in $table has '$only' in its description"
fi
scripts/install-deps.sh

# ---- the scratch tree and its builds ---------------------------------------
# The working tree's files (committed or not), copied with their times, so
# that a build sees only what changed since the last run.
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' path; do
  if [ -e "$path" ] && [ "$path" -nt "$tree/$path" ]; then cp -p --parents "$path" "$tree/"; fi
done
native=$tree/build/native
fuzz=$tree/build/fuzz
cmake -S "$tree" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
CC=clang CXX=clang++ cmake -S "$tree" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOUCHTEST_FUZZ=ON -DTOUCHTEST_TESTS=OFF >/dev/null

buildNative() { cmake --build "$native" -j "$jobs" >"$scratch/build.log" 2>&1; }
buildFuzz() { cmake --build "$fuzz" --target loop_fuzzer -j "$jobs" >"$scratch/build.log" 2>&1; }

# Each stage succeeds when the tree passes it.
stage_unit() { ctest --test-dir "$native" -LE "e2e|readme" -j "$jobs" >"$scratch/stage.log" 2>&1; }
# The end-to-end stage stops at its first failed test, and ends the tests
# still running with it (ctest's --stop-on-failure lets them run on), each
# sandbox run within 10 s: a fault that hangs the program is caught in
# seconds. The tests' folders go to a temporary folder of the stage's own,
# removed after it, however its tests ended.
stagePid=
stage_e2e() {
  rm -rf "$scratch/tmp" && mkdir -p "$scratch/tmp"
  set -m  # ctest and its tests in a process group of their own
  env -u TOUCHTEST_KEEP_SANDBOX TOUCHTEST_SANDBOX_TIMEOUT=10 TMPDIR="$scratch/tmp" \
    ctest --test-dir "$native" -L e2e -j "$jobs" >"$scratch/stage.log" 2>&1 &
  stagePid=$!
  set +m
  local ended=
  while kill -0 "$stagePid" 2>/dev/null; do
    # Once: what the tests' runners do as they end must not be cut short.
    if [ -z "$ended" ] && grep -q '\*\*\*\(Failed\|Timeout\|Exception\|Not Run\)' "$scratch/stage.log"; then
      kill -TERM -- "-$stagePid"
      ended=1
    fi
    sleep 0.2
  done
  local status=0 tick
  wait "$stagePid" || status=$?
  for ((tick = 0; tick < 50; tick++)); do kill -0 -- "-$stagePid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$stagePid" 2>/dev/null || true
  stagePid=
  rm -rf "$scratch/tmp"
  return "$status"
}
trap '[ -z "$stagePid" ] || kill -TERM -- "-$stagePid" 2>/dev/null || true' EXIT
stage_fuzz() {
  buildFuzz || return 0  # a fault the fuzzer build refuses is not this stage's to judge
  rm -rf "$scratch/corpus" && mkdir -p "$scratch/corpus"
  "$fuzz/fuzz/loop_fuzzer" -max_total_time="$fuzzSeconds" -timeout=10 -max_len=4096 \
    -artifact_prefix="$scratch/" "$scratch/corpus" "$tree/fuzz/corpus" >"$scratch/stage.log" 2>&1
}

echo "== the tree without a fault passes every stage"
buildNative || { cat "$scratch/build.log"; echo "mutants: the unchanged tree does not build" >&2; exit 1; }
for stage in unit e2e fuzz; do
  "stage_$stage" || { tail -30 "$scratch/stage.log"; echo "mutants: the unchanged tree fails the $stage stage" >&2; exit 1; }
done

# ---- planting ---------------------------------------------------------------
report() { printf '%-15s %7s  %s\n' "$@"; }  # report VERDICT TIME FAULT
readWhole() { local text; text=$(cat "$1"; printf x); printf '%s' "${text%x}"; }
declare -A killedBy=()
survivors=0 broken=0 tried=0 notHere=0
start=$(date +%s)
echo "== ${#names[@]} planted faults (fuzzer ${fuzzSeconds} s each)"
for i in "${!names[@]}"; do
  name=${names[$i]} path=$tree/${files[$i]} from=${froms[$i]} to=${tos[$i]}
  [ -z "$only" ] || [[ $name == *"$only"* ]] || continue
  tried=$((tried + 1))
  if [ -n "${libraries[$i]}" ] && ! "$native/tools/sdl_version" --require "${libraries[$i]}" >/dev/null 2>&1; then
    report "not applicable" - "$name (only the ${libraries[$i]} SDL 1.2 has what it breaks; this machine's is another)"
    notHere=$((notHere + 1)); continue
  fi
  original=$(readWhole "$path")
  rest=${original#*"$from"}
  if [ "$rest" = "$original" ] || [[ $rest == *"$from"* ]]; then
    report BROKEN - "$name (its text is not in ${files[$i]} exactly once)"
    broken=$((broken + 1)); continue
  fi
  printf '%s' "${original/"$from"/"$to"}" > "$path"
  began=$(date +%s.%N)
  verdict=SURVIVED
  if ! buildNative; then
    verdict=BROKEN
  else
    for stage in ${stageLists[$i]}; do
      if ! "stage_$stage"; then verdict=$stage; break; fi
    done
  fi
  printf '%s' "$original" > "$path"  # a fresh time stamp: rebuilt next time
  took=$(awk -v b="$began" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - b }')
  case $verdict in
    SURVIVED) survivors=$((survivors + 1)); report SURVIVED "${took}s" "$name" ;;
    BROKEN) broken=$((broken + 1)); report BROKEN "${took}s" "$name (does not build)" ;;
    *) killedBy[$verdict]=$(( ${killedBy[$verdict]:-0} + 1 )); report "caught by $verdict" "${took}s" "$name" ;;
  esac
done
buildNative || true  # leave the scratch tree built as it is

total=$(( $(date +%s) - start ))
summary="$tried faults in ${total} s:"
for stage in unit e2e fuzz; do summary+=" ${killedBy[$stage]:-0} caught by $stage,"; done
echo "== $summary $survivors survived, $broken could not be planted, $notHere not applicable here"
[ "$survivors" -eq 0 ] && [ "$broken" -eq 0 ]
