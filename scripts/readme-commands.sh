#!/usr/bin/env bash
# Runs every command of README.md, in the order the page gives them, in a
# clean clone of the committed HEAD in a temporary folder, and fails on the
# first one that fails, so the page cannot go stale.
#
# Which blocks are commands: a block is a run of lines indented by four or
# more spaces after a blank line (blank lines may stand inside it; fenced
# blocks are not looked at). A block whose first line is a listing, a word
# then two or more spaces and more text ("src/        the program"), is not
# run; every other block is commands. Each command block runs in a bash of
# its own, started in the clone's top folder, one command at a time (a line
# that ends in \, && or | goes on to the next), so a shell variable set in a
# block is seen by the rest of that block. `bash scripts/test.sh` is left
# out: it is what runs this.
#
# usage: scripts/readme-commands.sh [PAGE]   run PAGE's commands instead (in the clone all the same)
#        scripts/readme-commands.sh --help
set -uo pipefail
cd "$(dirname "$0")/.." || exit
top=$PWD

source scripts/command_line.sh
# The usage lines, then what the head says.
answer_help "$(sed -n '/^# usage:/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; echo
  sed -n '2,/^# usage:/p' "$0" | sed '$d; s/^# \{0,1\}//')" "$@"
[[ ${1:-} != -* ]] || refuse "unknown option '$1'"
[ $# -le 1 ] || refuse "one page at most, not '$*'"
[ $# -eq 0 ] || [ -f "$1" ] || refuse "no file $1"

selfTest='bash scripts/test.sh'
listing='^[^ ]+  +[^ ]'
continued='(\\|&&|\|)[[:space:]]*$'
endOfBlock=$'\001'

# The page's indented blocks, in order: for each, the number of its first
# line, its lines without the indentation, then a line of endOfBlock alone.
Blocks() {
  awk '
    function flush() { if (n) { print start; for (i = 1; i <= n; i++) print lines[i]; print "\001" } n = 0 }
    /^```/ { flush(); fenced = !fenced; previousBlank = 0; next }
    fenced { next }
    /^    / && (n || previousBlank) { if (!n) start = NR; lines[++n] = substr($0, 5); previousBlank = 0; next }
    /^[ \t]*$/ { if (n) lines[++n] = ""; previousBlank = 1; next }
    { flush(); previousBlank = 0 }
    END { flush() }
  ' "$1"
}

# The script of one command block: each command, then a check of its status
# that names the page's line.
BlockScript() {  # BlockScript FIRST_LINE_NUMBER LINE...
  local at=$1 first=$1 command="" line
  shift
  echo 'set -o pipefail'
  for line in "$@"; do
    [ -n "$command" ] || first=$at
    command+=$line
    at=$((at + 1))
    if [[ $line =~ $continued ]]; then
      command+=$'\n'
      continue
    fi
    if [ "$command" = "$selfTest" ]; then
      printf 'echo %q\n' "== README:$first: left out: $selfTest (it is what runs this)"
    elif [ -n "${command//[[:space:]]/}" ]; then
      printf 'echo %q\n' "== README:$first: ${command%%$'\n'*}"
      printf '%s\n' "$command"
      # shellcheck disable=SC2016  # the script it writes expands them
      printf 'status=$?; [ "$status" -eq 0 ] || { echo %q "$status" >&2; exit "$status"; }\n' \
        "readme-commands: README:$first failed with status"
    fi
    command=""
  done
  if [ -n "$command" ]; then
    echo "readme-commands: README:$first: the block ends in the middle of a command" >&2
    return 1
  fi
}

head=$(git rev-parse HEAD) || { echo "readme-commands: $top is not a git checkout" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "readme-commands: uncommitted changes are not part of this run, which runs ${head:0:12}"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/touchtest-readme.XXXXXX")
keep=
trap '[ -n "$keep" ] || rm -rf "$work"' EXIT
clone=$work/touchtest
if ! git clone --quiet --no-checkout "$top" "$clone" || ! git -C "$clone" checkout --quiet --detach "$head"; then
  echo "readme-commands: cannot clone $top at $head" >&2
  exit 1
fi
page=$clone/README.md
if [ $# -eq 1 ]; then
  page=$work/page.md
  cp "$1" "$page"
fi

# The commands build and test as a reader's do, with the -j the page gives
# them; only a failing test's output is added to the log.
export CTEST_OUTPUT_ON_FAILURE=1

child=
Stop() {
  [ -z "$child" ] || { kill -TERM -- "-$child" 2>/dev/null; wait "$child"; }
  echo "readme-commands: stopped" >&2
  exit 143
}
trap Stop INT TERM

block=()
ran=0
while IFS= read -r line; do
  if [ "$line" != "$endOfBlock" ]; then block+=("$line"); continue; fi
  number=${block[0]}
  body=("${block[@]:1}")
  block=()
  while [ ${#body[@]} -gt 0 ] && [ -z "${body[-1]}" ]; do unset 'body[-1]'; done
  if [[ ${body[0]} =~ $listing ]]; then
    echo "== README:$number: a listing, not run: ${body[0]}"
    continue
  fi
  script=$(BlockScript "$number" "${body[@]}") || exit 1
  # A process group of its own, so that stopping this stops the commands;
  # standard input is this loop's, and the commands get none.
  set -m
  (cd "$clone" && exec "$BASH" -c "$script") </dev/null &
  child=$!
  set +m
  wait "$child"
  status=$?
  child=
  if [ "$status" -ne 0 ]; then
    keep=1
    echo "readme-commands: stopped; the clone is kept in $clone" >&2
    exit "$status"
  fi
  ran=$((ran + 1))
done < <(Blocks "$page")
if [ "$ran" -eq 0 ]; then echo "readme-commands: the page has no command block" >&2; exit 1; fi
echo "readme-commands: every command of the page ran ($ran blocks)"
