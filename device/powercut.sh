#!/usr/bin/env bash
# Power cuts on the virtual handheld: "/etc" on an SD card, a calibration
# over an earlier file, and QEMU killed (SIGKILL) at a chosen delay after the
# completing lift, before, during or after the save. What QEMU had written to
# the card image stays, in order, as on an ideal write-through card; the
# guest loses its memory, its dirty pages and whatever of its journal it had
# not written. The card is then checked here as the next boot would find it
# (e2fsck -fy, fsck.fat -a) and read without mounting (debugfs, mtools):
# "/etc/pointercal" is the old line, the new line, empty, missing or other,
# and stray temporary files ".touchtest.XXXXXX" are counted.
#
# usage: device/powercut.sh [--trials N] [--jobs N] FIRMWARE OUT
#   FIRMWARE    the folder device/firmware.sh filled
#   OUT         gets OUT/powercut/: trials.txt (a line a cut), states.txt (a
#               line a recorded write), measured.txt, and each run's console
#   --trials N  cuts per file system over the save (default 11), besides
#               the cuts long after it
#   --jobs N    trials at once at most (default: as many as the machine's
#               free processors and memory allow, one QEMU each; at least 1)
#
# The rows: ext4 and vfat at default mount options, where every cut must
# leave the old file or the new one, whole; and a planted fault, the new
# file never synced (libskipfilesync) on ext4 mounted noauto_da_alloc, where
# every cut after the save must leave an empty file: the method sees a
# missing fsync. Besides, for each file system: a save without a cut, timed
# (libsavetrace), on a card that holds a stray of a cut save, which ext4
# must lose and vfat keep; and a save recorded write by write (QEMU's
# blklogwrites), after each of which the card, replayed here, must be old
# or new as well. Ends with the table; exits 1 when a row is not as it must
# be.
#
# One boot comes first, alone (the ext4 save without a cut): how long it took
# to its console's first line sizes the patience of every later wait (ten
# times as long), and its QEMU's memory how many guests fit. A run whose
# guest did not reach an awaited console line in time is booted again, up to
# three times, but never once its power was cut: that trial's card is read
# as it is.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/command_line.sh"
source "$here/../scripts/machine.sh"
answer_help "$(sed -n '12,19p' "$0" | sed 's/^# \{0,1\}//')" "$@"
trials=11
jobs=0
while [ $# -gt 0 ]; do
  case $1 in
    --trials | --jobs)
      { [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]]; } || refuse "$1 takes a whole number from 1"
      declare "${1#--}=$2"
      shift 2
      ;;
    -*) refuse "unknown option '$1'" ;;
    *) break ;;
  esac
done
[ $# = 2 ] || refuse "takes FIRMWARE and OUT, not '$*'"
[ -d "$1" ] || refuse "no folder $1"
firmware=$(realpath "$1")
out=$(realpath -m "$2")/powercut
for tool in qemu-system-arm mke2fs e2fsck debugfs mkfs.vfat fsck.fat mcopy mtype mdir; do
  command -v "$tool" >/dev/null || { echo "powercut: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

oldLine="4800 0 500000 0 3300 1200000 65536"   # an earlier calibration
newLine="4849 0 511380 0 3351 1295880 65536"   # for raw (300, 200) and (3800, 3700)
cardMiB=256       # a power of two, as QEMU's SD card must be; ext4 has two groups, and so a second superblock
firstPatience=300  # seconds for the first boot's awaited lines: there is nothing to go by yet
patienceFactor=10  # then: this many times as long as the first boot took
attempts=3         # boots of a run whose guest did not answer in time
after=(300 1000 3000)   # ms: cuts long after the save, while the kernel still holds its writes
planted=(300 1000 3000)
# The save begins 15 to 30 ms after the completing lift and takes 80 to 120
# ms on ext4, 40 to 50 ms on vfat: the trials spread over the first 120 ms.
window=120
export MTOOLS_SKIP_CHECK=1   # a card image of no floppy's geometry

rm -rf "$out"
mkdir -p "$out/cards"

# --- the cards ------------------------------------------------------------

# The card holds a root with etc/: the old calibration first, then the rest
# of a small /etc, so that on vfat the temporary file's directory entries
# come after the file's, in another sector.
tree=$out/cards/tree
mkdir -p "$tree/etc"
printf '%s' "$oldLine" > "$tree/etc/pointercal"
for name in fstab group hostname hosts inittab issue modules motd passwd profile protocols \
  services shadow shells sysctl.conf resolv.conf nsswitch.conf inputrc ld.so.conf mtab; do
  printf '# %s of the handheld\n' "$name" > "$tree/etc/$name"
done
truncate -s "${cardMiB}M" "$out/cards/ext4.img"
mke2fs -q -t ext4 -b 4096 -d "$tree" -F "$out/cards/ext4.img"
truncate -s "${cardMiB}M" "$out/cards/vfat.img"
mkfs.vfat -F 32 -s 1 "$out/cards/vfat.img" >/dev/null
mmd -i "$out/cards/vfat.img" ::/etc
mcopy -i "$out/cards/vfat.img" "$tree/etc/pointercal" ::/etc/pointercal
for file in "$tree"/etc/*; do
  [ "${file##*/}" = pointercal ] || mcopy -i "$out/cards/vfat.img" "$file" "::/etc/${file##*/}"
done

# The same with a stray of a cut save beside the file, for Measure.
stray=.touchtest.Ab3dE9
printf '%s' "$newLine" > "$out/cards/$stray"
for type in ext4 vfat; do cp --sparse=always "$out/cards/$type.img" "$out/cards/$type-stray.img"; done
printf 'cd /etc\nwrite %s %s\n' "$out/cards/$stray" "$stray" | debugfs -w -f - "$out/cards/ext4-stray.img" >/dev/null 2>&1
mcopy -i "$out/cards/vfat-stray.img" "$out/cards/$stray" "::/etc/$stray"
{ debugfs -R 'ls -p /etc' "$out/cards/ext4-stray.img" 2>/dev/null | grep -q "/$stray/" &&
  mdir -i "$out/cards/vfat-stray.img" -a -b ::/etc | grep -q "/$stray$"; } ||
  { echo "powercut: the stray could not be put on the cards" >&2; exit 1; }

# --- one trial --------------------------------------------------------------

board=(qemu-system-arm -M raspi0 -kernel "$firmware/vmlinuz" -dtb "$firmware/handheld.dtb"
  -initrd "$firmware/initramfs.cpio" -append "console=ttyAMA0 rdinit=/init quiet cryptomgr.notests"
  -global bcm2835-fb.xres=320 -global bcm2835-fb.yres=240 -display none -no-reboot -monitor none)

# Await PATTERN: console lines until one matches the glob PATTERN (false on a
# command's failure or after the patience, when `late` is set as well);
# `line` and `arrived` are its text and when it came.
Await() {
  local deadline=$((SECONDS + patience))
  while [ $SECONDS -lt $deadline ] && IFS= read -r -t $((deadline - SECONDS)) -u "$fromGuest" line; do
    line=${line%$'\r'}
    arrived=$EPOCHREALTIME
    printf '%s %s\n' "$arrived" "$line" >> "$dir/console.log"
    # shellcheck disable=SC2053  # a glob
    [[ $line == $1 ]] && return 0
    [[ $line != "@@ failed "* ]] || return 1
  done
  late=1
  echo "$arrived (no line within $patience s: '$1' awaited)" >> "$dir/console.log"
  return 1
}

Guest() {  # Guest COMMAND...: the guest's init does it
  printf '%s\n' "$*" >&"$toGuest"
  Await "@@ done $*"
}

# Boot DRIVE_OPTIONS: QEMU with the card, the console on fromGuest and
# toGuest, up to the init's first line; DIR/boot says how long that took.
Boot() {
  rm -f "$dir/console.in" "$dir/console.out" "$dir/clock"
  mkfifo "$dir/console.in" "$dir/console.out" "$dir/clock"
  local started=$EPOCHREALTIME
  "${board[@]}" -drive "if=sd,$1" -chardev pipe,id=console,path="$dir/console" -serial chardev:console \
    > "$dir/qemu.log" 2>&1 &
  qemu=$!
  exec {fromGuest}<>"$dir/console.out" {toGuest}<>"$dir/console.in" {clock}<>"$dir/clock"
  Await "@@ ready *" || return
  awk -v a="$started" -v b="$arrived" 'BEGIN { printf "%.2f\n", b - a }' > "$dir/boot"
}

# PowerOff: QEMU killed (if it still runs) and waited for; DIR/peak-kib
# says how much memory it held at most.
PowerOff() {
  awk '$1 == "VmHWM:" { print $2 }' "/proc/$qemu/status" > "$dir/peak-kib" 2>/dev/null || true
  kill -KILL "$qemu" 2>/dev/null || true
  wait "$qemu" 2>/dev/null || true
  exec {fromGuest}<&- {toGuest}>&- {clock}<&-
}

# Attempts FAILED_LINE RUN ARGS...: RUN (TrialOnce, MeasureOnce or
# RecordOnce), which prints its line, or returns false without one when its
# guest did not answer in time, before any cut; then it is booted again,
# `attempts` boots in all, and FAILED_LINE is the line when none answered.
Attempts() {
  local failedLine=$1 run=$2 attempt
  shift 2
  for ((attempt = 1; attempt <= attempts; attempt++)); do
    "$run" "$@" && return 0
    echo "powercut: $run $*: no answer within $patience s (boot $attempt of $attempts)" >&2
    echo "$run $*" >> "$out/retried.txt"
  done
  echo "$failedLine"
}

# Calibrate TYPE OPTIONS START_WORDS: (the words joined by "+") the card mounted, a calibration up to
# the completing lift; `lifted` is when the guest said it was done.
Calibrate() {
  # shellcheck disable=SC2086  # no word when there is none
  Guest card "$1" "$2" && Guest device && Guest start quiet ${3//+/ } && Guest touch 300 200 && Guest touch 3800 3700 &&
    lifted=$arrived
}

# Read TYPE IMAGE: the card as the next boot finds it, checked and read
# here: "CLASS STRAYS FSCK_STATUS".
Read() {
  local type=$1 image=$2 status=0 names content
  if [ "$type" = ext4 ]; then
    e2fsck -fy "$image" > "$dir/fsck.log" 2>&1 || status=$?
    names=$(debugfs -R 'ls -p /etc' "$image" 2>/dev/null | awk -F/ '{ print $6 }')
    content=$(debugfs -R 'cat /etc/pointercal' "$image" 2>/dev/null; printf x)
  else
    fsck.fat -a "$image" > "$dir/fsck.log" 2>&1 || status=$?
    names=$(mdir -i "$image" -a -b ::/etc 2>/dev/null | sed 's|^::/etc/||')
    content=$(mtype -i "$image" ::/etc/pointercal 2>/dev/null; printf x)
  fi
  content=${content%x}
  local strays class
  strays=$(grep -c '^\.touchtest\.[A-Za-z0-9]\{6\}$' <<< "$names" || true)
  if ! grep -qx pointercal <<< "$names"; then class=missing
  elif [ "$content" = "$oldLine" ]; then class=old
  elif [ "$content" = "$newLine" ]; then class=new
  elif [ -z "$content" ]; then class=empty
  else class=other
  fi
  # e2fsck and fsck.fat: 0 nothing to do, 1 repaired; more is a card they could not mend.
  [ "$status" -le 1 ] || class=other
  echo "$class $strays $status"
}

Microseconds() { echo "${EPOCHREALTIME/./}"; }   # now, from the clock of `arrived`

# TrialOnce ROW TYPE OPTIONS DELAY [START_WORD]: one cut DELAY ms after the
# completing lift (for the planted row, after the save's last call); a line
# for trials.txt: "ROW DELAY CUT CLASS STRAYS FSCK", CUT being when QEMU was
# killed, in ms after the lift (or that call).
TrialOnce() {
  local row=$1 type=$2 options=$3 delay=$4 word=${5:-} line arrived lifted qemu fromGuest toGuest clock late=''
  dir=$out/$row-$delay
  mkdir -p "$dir"
  cp --sparse=always "$out/cards/$type.img" "$dir/card.img"
  if Boot "format=raw,file=$dir/card.img" && Calibrate "$type" "$options" "$word" && AfterTheSave "$word"; then
    local lift=${lifted/./} wait
    wait=$((lift + delay * 1000 - $(Microseconds)))
    [ $wait -le 0 ] || read -r -t "$((wait / 1000000)).$(printf '%06d' $((wait % 1000000)))" -u "$clock" _ || true
    kill -KILL "$qemu"
    local cut=$(((${EPOCHREALTIME/./} - lift) / 1000))
    wait "$qemu" 2>/dev/null || true  # at once: a command started first would have its end reported ("Killed")
    PowerOff
    echo "$row $delay $cut $(Read "$type" "$dir/card.img")"
  else
    PowerOff
    [ -z "$late" ] || return 1
    echo "$row $delay - failed"
  fi
  rm -f "$dir/card.img" "$dir"/console.in "$dir"/console.out "$dir/clock"
}

# AfterTheSave START_WORDS: with the save traced, `lifted` becomes the time
# its last call returned: a planted fault's cuts fall after the save however
# slow the guest is.
AfterTheSave() {
  [[ "+$1+" == *+trace-save+* ]] || return 0
  local calls=0
  while [ $calls -lt 5 ] && Await '@@ save *'; do calls=$((calls + 1)); done
  [ $calls = 5 ] && lifted=$arrived
}

# MeasureOnce ROW TYPE: a save without a cut, traced (libsavetrace), on a card
# that also holds a stray temporary file of a cut save. A line for
# measured.txt: "ROW BEGAN TOOK STRAYS STORED": when the save began after
# the lift and how long it took from the temporary file's creation to its
# last sync (the guest's clock), in ms; the strays left on the card
# afterwards; what the guest read back.
MeasureOnce() {
  local row=$1 type=$2 line arrived lifted qemu fromGuest toGuest clock first='' last='' began='' stored='' late=''
  dir=$out/$row-measured
  mkdir -p "$dir"
  cp --sparse=always "$out/cards/$type-stray.img" "$dir/card.img"
  if Boot "format=raw,file=$dir/card.img" && Calibrate "$type" defaults trace-save; then
    printf 'end\n' >&"$toGuest"
    while Await '@@ *'; do
      case $line in
        "@@ save "*)
          read -r _ _ last _ <<< "$line"
          [ -n "$first" ] || { first=$last; began=$(((${arrived/./} - ${lifted/./}) / 1000)); }
          ;;
        "@@ pointercal "*) stored=${line#@@ pointercal } ;;
        "@@ done end") Guest sync; break ;;
      esac
    done
  fi
  PowerOff
  if [ -n "$first" ] && [ -n "$stored" ]; then
    local strays
    read -r _ strays _ < <(Read "$type" "$dir/card.img")
    echo "$row $began $(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.0f", b - a }') $strays $stored"
  elif [ -n "$late" ]; then
    return 1
  else
    echo "$row - - - failed"
  fi
  rm -f "$dir/card.img" "$dir"/console.in "$dir"/console.out "$dir/clock"
}

# --- every crash state of a save -------------------------------------------

# Entries LOG: the writes QEMU's blklogwrites recorded so far (the
# dm-log-writes format: a superblock, then per write a header sector and the
# data), one a line: "LOG_SECTOR CARD_SECTOR SECTORS". An empty header ends
# them.
Entries() {
  local log=$1 position=1 sector sectors flags
  while read -r sector sectors flags < <(od -A n -t u8 -w24 -j $((position * 512)) -N 24 "$log") &&
    [ "$sectors$flags" != 00 ]; do
    echo "$position $sector $sectors"
    position=$((position + 1 + sectors))
  done
}

# RecordOnce ROW TYPE: a save with every write to the card recorded (the card
# takes a sector at a time), up to a sync after it (the kernel's own writing
# back of what the save left); then the card after each of those writes, as
# a cut just after it would leave it, checked and read here. A line per
# write for states.txt: "ROW WRITE CLASS STRAYS FSCK"; what the checks said
# in ROW-recorded/fsck-all.log.
RecordOnce() {
  local row=$1 type=$2 line arrived lifted qemu fromGuest toGuest clock calls=0 before='' late=''
  dir=$out/$row-recorded
  mkdir -p "$dir"
  cp --sparse=always "$out/cards/$type.img" "$dir/card.img"
  cp --sparse=always "$out/cards/$type.img" "$dir/replayed.img"
  rm -f "$dir/writes.log" "$dir/fsck-all.log"
  truncate -s 1G "$dir/writes.log"
  if Boot "driver=blklogwrites,file.driver=file,file.filename=$dir/card.img,log.driver=file,log.filename=$dir/writes.log" &&
    Guest card "$type" defaults && Guest device && Guest start quiet trace-save && Guest touch 300 200 && Guest sync; then
    # What the mount and the start wrote comes before the save's first write.
    before=$(Entries "$dir/writes.log" | wc -l)
    # The save's five calls (mkstemp, three fsyncs and the rename), then
    # what the kernel still holds, then off.
    Guest touch 3800 3700 && while [ $calls -lt 5 ] && Await '@@ save *'; do calls=$((calls + 1)); done
    [ $calls -lt 5 ] || { Guest sync && printf 'off\n' >&"$toGuest"; }
  fi
  # The guest powers itself off, so that QEMU has written everything.
  local deadline=$((SECONDS + patience))
  while kill -0 "$qemu" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  PowerOff
  if [ $calls -lt 5 ]; then
    [ -z "$late" ] || return 1
    echo "$row - failed"
    return
  fi
  local write=0 position sector sectors
  while read -r position sector sectors; do
    write=$((write + 1))
    [ "$sectors" = 0 ] || dd if="$dir/writes.log" of="$dir/replayed.img" bs=512 skip=$((position + 1)) seek="$sector" \
      count="$sectors" conv=notrunc status=none
    [ "$write" -ge "$before" ] || continue
    cp --sparse=always "$dir/replayed.img" "$dir/state.img"
    echo "$row $((write - before)) $(Read "$type" "$dir/state.img")"
    { echo "== after write $((write - before)) (card sector $sector)"; cat "$dir/fsck.log"; } >> "$dir/fsck-all.log"
  done < <(Entries "$dir/writes.log")
  rm -f "$dir"/*.img "$dir/writes.log" "$dir"/console.in "$dir"/console.out "$dir/clock"
}

# --- the runs ---------------------------------------------------------------

rows=(ext4 vfat planted)
declare -A typeOf=([ext4]=ext4 [vfat]=vfat [planted]=ext4)
declare -A optionsOf=([ext4]=defaults [vfat]=defaults [planted]=noauto_da_alloc)
declare -A wordOf=([planted]=trace-save+skip-file-fsync)
declare -A titleOf=([ext4]="ext4, defaults" [vfat]="vfat, defaults"
  [planted]="ext4, noauto_da_alloc, the new file never synced (planted)")
declare -A delaysOf=([planted]="${planted[*]}")
spread=()
for ((i = 0; i < trials; i++)); do spread+=($((i * window / trials))); done
delaysOf[ext4]="${spread[*]} ${after[*]}"
delaysOf[vfat]="${spread[*]} ${after[*]}"

started=$SECONDS
# Run RUN ROW ARGS...: Trial, Measure or Record, booted again while its guest
# does not answer in time; its line goes to its file.
Run() {
  local run=$1 row=$2
  shift 2
  case $run in
    Measure) Attempts "$row - - - failed" MeasureOnce "$row" "$@" >> "$out/measured.txt" ;;
    Record) Attempts "$row - failed" RecordOnce "$row" "$@" >> "$out/states.txt" ;;
    Trial) Attempts "$row $3 - failed" TrialOnce "$row" "$@" >> "$out/trials.txt" ;;
  esac
}
runs=("Record ext4 ext4")
runs+=("Measure vfat vfat" "Record vfat vfat")
for row in "${rows[@]}"; do
  for delay in ${delaysOf[$row]}; do
    runs+=("Trial $row ${typeOf[$row]} ${optionsOf[$row]} $delay ${wordOf[$row]:-}")
  done
done

# The first boot alone: the ext4 save without a cut, whose boot and memory
# size the rest.
patience=$firstPatience
Run Measure ext4 ext4
if [ ! -s "$out/ext4-measured/boot" ]; then
  echo "powercut: the first boot did not reach its console line in $attempts tries of $firstPatience s;" \
    "its console is in $out/ext4-measured/console.log" >&2
  exit 1
fi
boot=$(cat "$out/ext4-measured/boot")
peakMiB=$((($(cat "$out/ext4-measured/peak-kib" 2>/dev/null || echo 0) + 1023) / 1024))
patience=$(awk -v boot="$boot" -v factor=$patienceFactor 'BEGIN { printf "%d", boot * factor + 0.999 }')
atOnce=$(guests_at_once "$((peakMiB > 0 ? peakMiB : 512))" "$jobs")
echo "powercut: the first boot took $boot s and $peakMiB MiB; the others $patience s at most for each awaited line," \
  "$atOnce at once"
echo "powercut: $((${#runs[@]} + 1)) boots, in $out"
for run in "${runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$atOnce" ]; do wait -n || true; done
  # shellcheck disable=SC2086  # the run's words
  Run $run &
done
wait

# --- the table ---------------------------------------------------------------

classes=(old new empty missing other failed)
failed=0
printf '%-62s %5s' "row" cuts
printf ' %7s' "${classes[@]}" strays
printf '\n'
for row in "${rows[@]}"; do
  declare -A count=()
  declare -A at=()
  strays=0 cuts=0
  while read -r _ delay cut class stray _; do
    cuts=$((cuts + 1))
    count[$class]=$((${count[$class]:-0} + 1))
    at[$class]+=" $cut"
    [ "$class" = failed ] || strays=$((strays + stray))
  done < <(grep "^$row " "$out/trials.txt" | sort -k2,2n)
  printf '%-62s %5s' "${titleOf[$row]}" "$cuts"
  for class in "${classes[@]}"; do printf ' %7s' "${count[$class]:-0}"; done
  printf ' %7s\n' "$strays"
  for class in "${classes[@]}"; do
    [ -z "${at[$class]:-}" ] || verdicts+=("${titleOf[$row]}: $class, cut at${at[$class]} ms after the lift")
  done
  if [ "$row" = planted ]; then
    good=${count[empty]:-0}
    want="every cut empty"
  else
    good=$((${count[old]:-0} + ${count[new]:-0}))
    want="every cut old or new, whole"
  fi
  if [ "$good" = "$cuts" ] && [ "$cuts" -gt 0 ]; then
    verdicts+=("PASS ${titleOf[$row]}: $want")
  else
    verdicts+=("FAIL ${titleOf[$row]}: not $want")
    failed=$((failed + 1))
  fi
  unset count at
done
# The saves without a cut; the stray of a cut save is removed on ext4 and
# left on vfat (where only fsck.fat can tell what it owns).
declare -A strayKept=([ext4]=0 [vfat]=1)
while read -r row began took strays stored; do
  verdicts+=("${titleOf[$row]}: the save began $began ms after the lift and took $took ms; the guest read back \"$stored\"")
  if [ "$stored" = "$newLine" ] && [ "$strays" = "${strayKept[$row]}" ]; then
    verdicts+=("PASS ${titleOf[$row]}: a save without a cut, and the stray of a cut save $( ((strays)) && echo left || echo removed)")
  else
    verdicts+=("FAIL ${titleOf[$row]}: a save without a cut stored \"$stored\" and left $strays strays (expected ${strayKept[$row]})")
    failed=$((failed + 1))
  fi
done < "$out/measured.txt"

# Every crash state of the recorded saves.
for row in ext4 vfat; do
  declare -A count=()
  states=0 strays=0
  while read -r _ _ class stray _; do
    states=$((states + 1))
    count[$class]=$((${count[$class]:-0} + 1))
    [ "$class" = failed ] || strays=$((strays + stray))
  done < <(grep "^$row " "$out/states.txt")
  summary=
  for class in "${classes[@]}"; do [ -z "${count[$class]:-}" ] || summary+=", $class ${count[$class]}"; done
  states=$((states - 1))   # the first is the card before the save's first write
  if [ "$states" -gt 0 ] && [ $((${count[old]:-0} + ${count[new]:-0})) = $((states + 1)) ]; then
    verdicts+=("PASS ${titleOf[$row]}: after each of the $states writes of the save and its writing back, old or new, whole (${summary#, }; $strays with a stray)")
  else
    verdicts+=("FAIL ${titleOf[$row]}: not old or new after each of the $states writes of the save (${summary#, })")
    failed=$((failed + 1))
  fi
  unset count
done
printf 'powercut: %s\n' "${verdicts[@]}"
retried=0
[ ! -f "$out/retried.txt" ] || retried=$(wc -l < "$out/retried.txt")
echo "powercut: $((${#runs[@]} + 1 + retried)) boots in $((SECONDS - started)) s ($retried booted again)"
[ "$failed" = 0 ]
