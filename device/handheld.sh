#!/usr/bin/env bash
# Boots the virtual handheld's firmware (device/firmware.sh) on QEMU's raspi0
# board and runs the scenarios on it. The guest's init (device/init) does each
# step when asked on the serial console; everything is checked here, from the
# console's lines (the program's traces and errors, the guest's reports of the
# stored file and of how the menu program was started) and from screenshots of
# the panel (QEMU's screendump, checked by shotcheck).
#
# usage: device/handheld.sh [--window] FIRMWARE SHOTCHECK OUT SCENARIO...
#        device/handheld.sh [--window] --console FIRMWARE
#   FIRMWARE   the folder device/firmware.sh filled
#   SHOTCHECK  the host's shotcheck program
#   OUT        gets console.log, qemu.log, shots/SCENARIO-STEP.ppm and figures
#              (lines "boot SECONDS" and "ready SECONDS", the guest's own time,
#              and "start-SCENARIO SECONDS" for each start of the program
#              timed to its first target)
#   SCENARIO   one or more of: calibration buttons held-restart control-c no-device,
#              or bench, the benchmark (BENCH_RUNS rounds, default 5), on an
#              image of device/firmware.sh --bench: OUT/bench
#   --window   shows the panel in QEMU's window, a second between steps
#   --console  runs no scenario but gives this terminal the guest's console,
#              to type the init's commands by hand ("off" powers it off)
# Ends with a line "N passed, N failed"; exits 1 when a scenario failed.
#
# The boot sizes the patience of every later wait (ten times as long as it
# took); a boot that does not reach the guest's first line is tried again,
# three boots in all.
set -euo pipefail
export LC_ALL=C  # the trace lines hold EUC-KR bytes
source "$(dirname "$0")/../scripts/command_line.sh"
answer_help "$(sed -n '/^# usage:/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//')" "$@"

window=
console=
while [ $# -gt 0 ]; do
  case $1 in
    --window) window=1 ;;
    --console) console=1 ;;
    -*) refuse "unknown option '$1'" ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || refuse "needs the firmware's folder"
[ -d "$1" ] || refuse "no folder $1"
if [ -n "$console" ]; then
  [ $# -eq 1 ] || refuse "--console takes the firmware's folder alone, not '$*'"
else
  [ $# -ge 4 ] || refuse "needs FIRMWARE SHOTCHECK OUT and a scenario, not '$*'"
fi
firmware=$(realpath "$1")
display=(-display none)
[ -z "$window" ] || display=(-display gtk)
# cryptomgr.notests: the kernel's crypto self-tests would take 1.5 s of the boot.
board=(qemu-system-arm -M raspi0 -kernel "$firmware/vmlinuz" -dtb "$firmware/handheld.dtb"
  -initrd "$firmware/initramfs.cpio" -append "console=ttyAMA0 rdinit=/init quiet cryptomgr.notests"
  -global bcm2835-fb.xres=320 -global bcm2835-fb.yres=240 "${display[@]}" -no-reboot -monitor none)
if [ -n "$console" ]; then
  echo "The handheld's console; type the commands of device/init (\"off\" powers it off)."
  exec "${board[@]}" -serial stdio
fi
shotcheck=$(realpath "$2")
out=$(realpath -m "$3")
shift 3
scenarios=("$@")

bootPatience=300        # seconds for the boot: there is nothing to go by yet
patienceFactor=10       # then, for any one awaited event: this many times the boot
boots=3                 # tries at booting
heldShotPatience=8      # for a held screen to come right: less than the exit hold's 10 s
patience=$bootPatience
menuStandInStatus=42    # tools/menu_standin.cpp
firstSquare=(25 25)
secondSquare=(284 204)
square=10
instructions=(80 60 160 120)   # imgtouch/comment.png at (80, 60)
pointer=(0 0 16 16)            # SDL's pointer, shown on completion, where it starts
calibrated="4849 0 511380 0 3351 1295880 65536"  # for raw (300, 200) and (3800, 3700)
shots=$out/shots

# --- the console: every line kept with its arrival time -------------------

lines=()
arrived=()
partial=
found=

Pump() {  # Pump SECONDS: one more console line, or false when none came
  local line
  if IFS= read -r -t "$1" -u "$console" line; then
    line=$partial$line
    partial=
    lines+=("${line%$'\r'}")
    arrived+=("$EPOCHREALTIME")
    printf '%s\n' "${lines[-1]}" >> "$out/console.log"
    return 0
  fi
  partial+=$line  # what came of a line before the time ran out
  return 1
}

# Expect FROM PATTERN...: the index (in found) of the first line from FROM
# on that matches one of the patterns (globs of the whole line); false when
# none has come within the patience.
Expect() {
  local from=$1 deadline=$((SECONDS + patience)) pattern
  shift
  found=$from
  while :; do
    for (( ; found < ${#lines[@]}; found++)); do
      for pattern; do
        # shellcheck disable=SC2053  # a glob
        [[ ${lines[found]} == $pattern ]] && return 0
      done
    done
    [ $SECONDS -lt $deadline ] && Pump $((deadline - SECONDS)) || return 1
  done
}

# --- the guest's commands ------------------------------------------------

failures=()
broken=
begun=0   # the line that began the last command
ended=0   # the line that ended it

Fail() { failures+=("$*"); }

# Guest COMMAND...: has the guest's init do it and waits for its end. A
# guest that does not answer in time cannot be trusted with the next step.
Guest() {
  local from=${#lines[@]}
  [ -z "$broken" ] || { Fail "not run: $broken"; return 1; }
  printf '%s\n' "$*" >&"$toGuest"
  if ! Expect "$from" "@@ begin $*" || { begun=$found; ! Expect "$begun" "@@ done $*" "@@ failed $* (*)"; }; then
    broken="the guest did not finish '$*' within $patience s"
    Fail "$broken"
    return 1
  fi
  ended=$found
  [[ ${lines[ended]} == "@@ done $*" ]] && return 0
  # What came on the console just before says why.
  local why=$((ended - 3 > begun ? ended - 3 : begun + 1))
  Fail "the guest could not do '$*': $(printf '%s | ' "${lines[@]:why:ended-why}")"
  return 1
}

# Pressing the pen, a button or keys: a second's pause first when a person watches.
Input() {
  [ -z "$window" ] || sleep 1
  Guest "$@"
}

# Said LINE: the guest said exactly LINE while doing the last command.
Said() {
  [ "$(Told "$1")" = "$1" ]
}

# Told PREFIX: the first line the guest said with PREFIX while doing the
# last command.
Told() {
  local i
  for ((i = begun; i <= ended; i++)); do
    [[ ${lines[i]} != "$1"* ]] || { printf '%s' "${lines[i]}"; return; }
  done
}

# Traced FROM PATTERN WHAT: the program wrote a line matching PATTERN since
# line FROM; found is where.
Traced() {
  Expect "$1" "$2" || { Fail "the program never traced $3"; return 1; }
}

# --- the panel ------------------------------------------------------------

Qmp() {  # Qmp JSON: one command to QEMU's machine protocol, and its answer
  local reply
  printf '%s\n' "$1" >&"$toQmp"
  while IFS= read -r -t "$patience" -u "$qmp" reply; do
    case $reply in
      '{"return"'*) return 0 ;;
      '{"error"'*) echo "QEMU: $reply" >&2; return 1 ;;
    esac
  done
  return 1
}

# Shot NAME CHECK...: screenshots of the panel until shotcheck finds them
# right or the patience runs out; the last one stays as shots/SCENARIO-NAME.ppm.
Shot() { ShotWithin "$patience" "$@"; }
ShotWithin() {  # ShotWithin SECONDS NAME CHECK...
  local name=$2 file=$shots/$scenario-$2.ppm deadline=$((SECONDS + $1))
  shift 2
  while :; do
    Qmp "{\"execute\":\"screendump\",\"arguments\":{\"filename\":\"$file\"}}" || break
    "$shotcheck" "$file" "$@" 2>/dev/null && return 0
    [ $SECONDS -lt $deadline ] || break
    sleep 0.05  # the program draws on its own time
  done
  Fail "the $name screen is wrong: $("$shotcheck" "$file" "$@" 2>&1 | tr '\n' ' ')"
}

# --- what every run ends with --------------------------------------------

# EndedAsMenu: the program ended by becoming the menu program, started as
# /usr/zarn/zarnmenu in /usr/zarn, with the standard descriptors alone (the
# framebuffer's, the console's and the joystick's closed) and no signal
# ignored or blocked.
EndedAsMenu() {
  Said "@@ status $menuStandInStatus" ||
    Fail "the run did not end in the menu stand-in (status $menuStandInStatus): $(Told '@@ status')"
  { Said "@@ menu argc=1" && Said "@@ menu argv[0]=/usr/zarn/zarnmenu" && Said "@@ menu cwd=/usr/zarn"; } ||
    Fail "the menu program was not started as /usr/zarn/zarnmenu in /usr/zarn"
  Said "@@ menu descriptors=0 1 2" || Fail "the menu program got other descriptors: $(Told '@@ menu descriptors')"
  { Said "@@ menu sigignored=0000000000000000" && Said "@@ menu sigblocked=0000000000000000"; } ||
    Fail "the menu program got signals ignored or blocked: $(Told '@@ menu sig')"
}

NoCalibrationStored() {
  Said "@@ pointercal none" || Fail "/etc/pointercal was written"
}

# Started LAUNCHED FIRST: the time from the program's start (the guest's
# line LAUNCHED) to its first drawn target (line FIRST), and whether a sound
# driver was named.
startTimes=()
Started() {
  local audio seconds
  audio=$(sed -n 's/^@@ begin start.* audio=\([^ ]*\).*/SDL_AUDIODRIVER=\1/p' <<< "${lines[$1]}")
  seconds=$(awk -v a="${arrived[$1]}" -v b="${arrived[$2]}" 'BEGIN { printf "%.2f", b - a }')
  startTimes+=("$(printf '%.1f s (%s)' "$seconds" "$scenario, ${audio:-no SDL_AUDIODRIVER}")")
  echo "start-$scenario $seconds" >> "$out/figures"
}

# --- the scenarios --------------------------------------------------------

# Two targets touched by the simulated driver: the stored line, the menu, and
# the screens of the first and second target and the finished one.
Scenario_calibration() {
  Guest device && Guest start hold || return
  Traced "$begun" '*TRUE   calibration=1' "the first target" && Started "$begun" "$found"
  Shot first square "${firstSquare[@]}" clear "${secondSquare[@]}"
  Input touch 300 200 || return
  Traced "$begun" '*TRUE   calibration=2' "the second target"
  Shot second square "${secondSquare[@]}" clear "${firstSquare[@]}" like "$shots/calibration-first.ppm" \
    except "${firstSquare[@]}" $square $square except "${secondSquare[@]}" $square $square
  Input touch 3800 3700 || return
  Traced "$begun" '*TRUE   calibration=default' "the finished screen"
  # The last view is held until it is taken (the exit-hold library, or for a
  # static program a breakpoint at its SDL_Quit); without the hold it lasts
  # a few milliseconds, and a screenshot of it would be luck.
  Guest held || return
  ShotWithin "$heldShotPatience" finished clear "${firstSquare[@]}" clear "${secondSquare[@]}" \
    unlike "$shots/calibration-first.ppm" "${instructions[@]}" unlike "$shots/calibration-first.ppm" "${pointer[@]}" \
    like "$shots/calibration-first.ppm" except "${firstSquare[@]}" $square $square \
    except "${instructions[@]}" except "${pointer[@]}"
  Guest release && Guest end || return
  EndedAsMenu
  { Said "@@ pointercal-size ${#calibrated}" && Said "@@ pointercal $calibrated"; } ||
    Fail "/etc/pointercal does not hold exactly \"$calibrated\""
}

# Joystick button 9 brings the first target back, button 8 quits. The one
# run with a sound driver (SDL's dummy), to compare its start with the others'.
Scenario_buttons() {
  Guest device && Guest start audio=dummy || return
  Traced "$begun" '*TRUE   calibration=1' "the first target" && Started "$begun" "$found"
  Shot first square "${firstSquare[@]}" clear "${secondSquare[@]}"
  Input touch 300 200 || return
  Traced "$begun" '*TRUE   calibration=2' "the second target"
  Shot second square "${secondSquare[@]}" clear "${firstSquare[@]}"
  Input button 9 || return
  Traced "$begun" '*TRUE   calibration=1' "the first target again after button 9"
  Shot restarted like "$shots/buttons-first.ppm"
  Input button 8 && Guest end || return
  EndedAsMenu
  NoCalibrationStored
}

# A press held across button 9 counts for nothing, its lift included: the
# two presses after it make exactly the calibration of the worked example.
Scenario_held-restart() {
  Guest device && Guest start || return
  Traced "$begun" '*TRUE   calibration=1' "the first target" && Started "$begun" "$found"
  Input touch 300 200 || return
  Traced "$begun" '*TRUE   calibration=2' "the second target"
  Input press 3800 3700 || return
  Traced "$begun" 'touch down calibration * 2' "the pen down on the second target"
  Input button 9 || return
  Traced "$begun" '*TRUE   calibration=1' "the first target again after button 9"
  Input lift && Input touch 300 200 || return
  Traced "$begun" '*TRUE   calibration=2' "the second target after the press that counts"
  Input touch 3800 3700 && Guest end || return
  EndedAsMenu
  Said "@@ pointercal $calibrated" || Fail "/etc/pointercal does not hold exactly \"$calibrated\": $(Told '@@ pointercal ')"
}

# Control+C on the console keyboard quits.
Scenario_control-c() {
  Guest device && Guest start || return
  Traced "$begun" '*TRUE   calibration=1' "the first target" && Started "$begun" "$found"
  Shot first square "${firstSquare[@]}" clear "${secondSquare[@]}"
  Input keys LEFTCTRL C && Guest end || return
  EndedAsMenu
  NoCalibrationStored
}

# No touch device: the error, and the menu all the same.
Scenario_no-device() {
  Guest start && Guest end || return
  Said "open error : No such file or directory" || Fail "no \"open error \" line for the missing device"
  EndedAsMenu
  NoCalibrationStored
}

# The benchmark, on an image of device/firmware.sh --bench: the guest's
# rounds of device/benchrun, BENCH_RUNS of them (default 5), each measured
# run a line of OUT/bench, "NAME FIGURES..." (device/benchreport.sh reads it).
Scenario_bench() {
  local runs=${BENCH_RUNS:-5} patience=$((patience + ${BENCH_RUNS:-5} * 30)) i
  Guest bench "$runs" || return
  : > "$out/bench"
  for ((i = begun; i <= ended; i++)); do
    [[ ${lines[i]} != "@@ measured "* ]] || echo "${lines[i]#@@ measured }" >> "$out/bench"
  done
}

# --- the run ----------------------------------------------------------------

for scenario in "${scenarios[@]}"; do
  declare -F "Scenario_$scenario" >/dev/null || refuse "no scenario '$scenario'"
done
rm -rf "$shots" "$out/console.log" "$out/figures" "$out/bench"
mkdir -p "$shots"
run=$(mktemp -d)
qemu=
trap '[ -z "$qemu" ] || kill "$qemu" 2>/dev/null || true; rm -rf "$run"' EXIT

# Boot: QEMU started with the console and its machine protocol on FIFOs, up
# to the guest's first line; false when that did not come within the patience.
Boot() {
  local fifo
  rm -f "$run"/*.in "$run"/*.out
  for fifo in console qmp; do mkfifo "$run/$fifo.in" "$run/$fifo.out"; done
  lines=() arrived=() partial=''
  started=$EPOCHREALTIME
  "${board[@]}" -chardev pipe,id=console,path="$run/console" -serial chardev:console \
    -chardev pipe,id=qmp,path="$run/qmp" -mon chardev=qmp,mode=control > "$out/qemu.log" 2>&1 &
  qemu=$!
  exec {console}<>"$run/console.out" {toGuest}<>"$run/console.in" {qmp}<>"$run/qmp.out" {toQmp}<>"$run/qmp.in"
  { IFS= read -r -t "$patience" -u "$qmp" _ && Qmp '{"execute":"qmp_capabilities"}'; } ||
    { echo "device: QEMU did not start: $(cat "$out/qemu.log")" >&2; exit 1; }
  Expect 0 '@@ ready *' && return 0
  kill -KILL "$qemu" 2>/dev/null || true
  wait "$qemu" 2>/dev/null || true
  qemu=
  exec {console}<&- {toGuest}>&- {qmp}<&- {toQmp}>&-
  return 1
}

for ((boot = 1; ; boot++)); do
  Boot && break
  if [ "$boot" -ge "$boots" ]; then
    echo "device: the handheld did not come up within $patience s, $boots times; its console is in $out/console.log" >&2
    exit 1
  fi
  echo "device: the handheld did not come up within $patience s; booting it again"
  echo "== booted again" >> "$out/console.log"
done
ready=${lines[found]}
boot=$(awk -v a="$started" -v b="${arrived[found]}" 'BEGIN { printf "%.1f", b - a }')
patience=$(awk -v a="$started" -v b="${arrived[found]}" -v factor=$patienceFactor \
  'BEGIN { printf "%d", (b - a) * factor + 0.999 }')
echo "device: booted in $boot s (${ready#@@ ready } s of the guest's own time); $patience s for each step"
awk -v a="$started" -v b="${arrived[found]}" -v guest="${ready#@@ ready }" \
  'BEGIN { printf "boot %.2f\nready %s\n", b - a, guest }' >> "$out/figures"

passed=0
failed=0
for scenario in "${scenarios[@]}"; do
  failures=()
  "Scenario_$scenario" || true
  # What a failed scenario left running must not stand in the next one's way.
  [ ${#failures[@]} -eq 0 ] || [ -n "$broken" ] || Guest reset || true
  if [ ${#failures[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "device: PASS $scenario"
  else
    failed=$((failed + 1))
    echo "device: FAIL $scenario"
    printf 'device:   %s\n' "${failures[@]}"
  fi
done

# The guest powers off; QEMU ends with it.
printf 'off\n' >&"$toGuest"
deadline=$((SECONDS + patience))
while kill -0 "$qemu" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
if kill -0 "$qemu" 2>/dev/null; then
  echo "device: FAIL the guest did not power off"
  failed=$((failed + 1))
fi
[ ${#startTimes[@]} -eq 0 ] || printf 'device: program start to first target: %s\n' "${startTimes[@]}"
echo "device: screenshots in $shots, the console in $out/console.log, QEMU's messages in $out/qemu.log"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
