#!/usr/bin/env bash
# Sets up a fresh machine, builds, and calibrates the real program in the
# sandbox, in a real window, against the simulated panel (tools/simpanel):
#
#   scripts/demo.sh [PANEL OPTIONS]            a scripted stylus presses both targets
#   scripts/demo.sh --by-hand [PANEL OPTIONS]  you press them with the mouse
#   scripts/demo.sh --help                     this, and the panel's options
#
# The window goes to $DISPLAY, or to a private virtual X server (Xvfb) when
# no display is set. Afterwards it prints the stored calibration, its accuracy
# on the simulated panel and, for the scripted run, where the screenshots of
# each step are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/native
simpanel=$build/tools/simpanel

byHand=
panelArgs=()
for arg in "$@"; do
  case $arg in
    --help)
      sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
      if [ -x "$simpanel" ]; then echo; "$simpanel" --help; else echo "(the panel's options: $simpanel --help, once built)"; fi
      exit 0 ;;
    --by-hand) byHand=1 ;;
    *\ *) echo "demo: an option may not contain blanks: '$arg'" >&2; exit 2 ;;
    *) panelArgs+=("$arg") ;;
  esac
done
if [ -n "$byHand" ] && [ -z "${DISPLAY:-}" ]; then
  echo "demo: calibrating by hand needs a display to show the window on, and DISPLAY is not set" >&2
  exit 2
fi

echo "== Installing what is missing, building into $build"
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target touchtest simpanel exithold menu_standin >/dev/null
# A mistyped option is reported now rather than by a run that waits for a stylus.
set +e
"$simpanel" --report /dev/null "${panelArgs[@]}" >/dev/null
[ $? -ne 2 ] || exit 2
set -e

out=$(mktemp -d /tmp/touchtest-demo.XXXXXX)
shots=$out/screenshots
mkdir -p "$shots" "$out/hold"
: > "$out/progress"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # -noreset: the library's probe connection must not reset the server.
  Xvfb -displayfd 3 -screen 0 640x480x24 -noreset -nolisten tcp 3>"$out/xvfb.display" 2>"$out/xvfb.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$out/xvfb.display" ] && break; sleep 0.05; done
  [ -s "$out/xvfb.display" ] || { echo "demo: Xvfb did not start (see $out/xvfb.log)" >&2; exit 1; }
  DISPLAY=:$(head -n 1 "$out/xvfb.display")
  export DISPLAY
  echo "== No display set: the window goes to a virtual X server, $DISPLAY"
fi

runArgs=(--binary "$build/touchtest" --out "$out" --imgtouch imgtouch --menu "$build/tools/menu_standin"
  --simdriver "$simpanel" --env "DISPLAY=$DISPLAY" --env SDL_VIDEODRIVER=x11)
if [ -n "$byHand" ]; then
  echo "== Calibrating by hand on $DISPLAY: the real touchtest, in the sandbox, with the mouse as its stylus"
  echo "   Press the white square with the left button and release, then the second one."
  echo "   Control+C in the window ends it without a calibration."
  runArgs+=(--timeout 600 --driver "--by-hand ${panelArgs[*]} --progress $out/progress")
else
  echo "== Calibrating the real touchtest in the sandbox on $DISPLAY against the simulated panel"
  runArgs+=(--timeout 60 --driver "${panelArgs[*]} --shots $shots --exit-hold $out/hold --progress $out/progress"
    --env "LD_PRELOAD=$PWD/$build/tools/libexithold.so" --env "EXIT_HOLD_DIR=$out/hold")
fi
tail -n +1 -F "$out/progress" 2>/dev/null &
pids+=($!)
tools/sandbox-run "${runArgs[@]}"
sleep 0.2  # the last progress lines
kill "${pids[-1]}" 2>/dev/null || true

echo "== Result"
status=$(cat "$out/status")
if [ -e "$out/menu.record" ]; then
  echo "The program ended by becoming the menu program (the stand-in's status $status)."
else
  echo "The program ended with status $status without starting the menu program."
fi
"$simpanel" --report "$out/pointercal" "${panelArgs[@]}" || true
first=$(LC_ALL=C grep -a -c '^touch down calibration .* 1$' "$out/stdout" || true)
second=$(LC_ALL=C grep -a -c '^touch down calibration .* 2$' "$out/stdout" || true)
# The panel says how many records each press sent ("N samples").
records=$(grep -oE '[0-9]+ samples' "$out/progress" | head -n 1 | cut -d' ' -f1 || true)
echo "Pen-down passes of the program's loop: $first on the first target, $second on the second."
echo "  A record the driver has not replaced counts again in every pass, and only the first 100"
if [ -n "$records" ] && [ "$records" -gt 0 ] && [ $((first / records)) -ge 100 ]; then
  echo "  passes are summed: at $((first / records)) passes per record that is the press's first record alone."
else
  echo "  passes are summed, so the first records of a press count the most."
fi
if [ -z "$byHand" ]; then
  echo "Screenshots of each step (first target, second target, finished) in $shots:"
  (cd "$shots" && ls -- *.png 2>/dev/null | sed 's/^/  /') || echo "  (none)"
fi
echo "Everything the run left (trace lines, stored file, the panel's progress) is in $out"
