#!/usr/bin/env bash
# Sets up a fresh machine, builds, and calibrates the real program in the
# sandbox, in a real window, against the simulated panel (tools/simpanel).
# The window goes to $DISPLAY, or to a private virtual X server (Xvfb) when
# no display is set. Afterwards it prints the stored calibration, its accuracy
# on the simulated panel, how the program's loop summed the stylus's records,
# and where the picture of the error and, for the scripted run, the
# screenshots of each step are.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
build=build/native
simpanel=$build/tools/simpanel

usage() {
  cat <<'EOF'
usage: scripts/demo.sh [PANEL OPTIONS]            a scripted stylus presses both targets
       scripts/demo.sh --by-hand [PANEL OPTIONS]  you press them with the mouse on $DISPLAY
       scripts/demo.sh --help                     this text
EOF
  # The panel's and the stylus's options; those of the run (display,
  # screenshots, progress, report) the demo sets itself.
  if [ -x "$simpanel" ]; then
    echo
    "$simpanel" --help | sed -n '/^The panel/,/^The run:/p' | sed '$d'
  else
    echo "(the panel's options are listed here once it is built, by a first run of the demo)"
  fi
}

# The panel's options that the demo gives itself.
setByDemo=(--display --shots --exit-hold --progress --report --error-map --trace)
byHand=
panelArgs=()
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    --by-hand) byHand=1; continue ;;
    *\ *) refuse "an option may not contain blanks: '$arg'" ;;
  esac
  for option in "${setByDemo[@]}"; do
    [ "$arg" != "$option" ] || refuse "$arg is set by the demo itself"
  done
  panelArgs+=("$arg")
done
if [ -n "$byHand" ] && [ -z "${DISPLAY:-}" ]; then
  refuse "calibrating by hand needs a display to show the window on, and DISPLAY is not set"
fi
# A mistyped option is reported by the panel (status 2), before anything is
# installed or built when the panel is there already, else once it is built:
# never by a run that waits for a stylus. Its report on no calibration ends 1.
check_panel_options() {
  local status=0
  "$simpanel" --report /dev/null "${panelArgs[@]}" >/dev/null || status=$?
  [ "$status" != 2 ] || exit 2
}
[ ! -x "$simpanel" ] || check_panel_options

echo "== Installing what is missing, building into $build"
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target touchtest simpanel exithold menu_standin trace_runs >/dev/null
check_panel_options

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

runArgs=(--binary "$build/touchtest" --out "$out" --imgtouch "$build/imgtouch" --menu "$build/tools/menu_standin"
  --trace-runs "$build/tools/trace_runs"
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
# The panel's report: accuracy, the passes per record from the trace, and
# where the picture of the error went.
reportArgs=(--report "$out/pointercal" --trace "$out/stdout.runs" --error-map "$out/error-map.png")
[ -z "$byHand" ] || reportArgs+=(--by-hand)
"$simpanel" "${reportArgs[@]}" "${panelArgs[@]}" || true
if [ -z "$byHand" ]; then
  echo "Screenshots of each step (first target, second target, finished) in $shots:"
  # shellcheck disable=SC2012  # the names are the panel's own (N-step.png)
  (cd "$shots" && ls -- *.png 2>/dev/null | sed 's/^/  /') || echo "  (none)"
fi
echo "Everything the run left (trace lines, stored file, the panel's progress) is in $out"
