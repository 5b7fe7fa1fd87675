#!/usr/bin/env bash
# scripts/readme-commands.sh on small pages: which blocks run, in what order,
# where, and that the first failing command stops the run. Each row: what it
# shows, the status the run must end with (0, or "fail" for any other), the
# lines the commands must have written to $LOG (joined with |), and the page.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit
git rev-parse HEAD >/dev/null 2>&1 || { echo "not a git checkout: nothing to clone"; exit 77; }
head=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# The page's `bash` only notes that it ran, so a row can tell that
# `bash scripts/test.sh` was left out and other scripts were not.
mkdir "$work/bin"
# shellcheck disable=SC2016  # the stand-in expands them
printf '#!/bin/sh\necho "bash $*" >> "$LOG"\n' > "$work/bin/bash"
chmod +x "$work/bin/bash"

Row() {  # Row WHAT STATUS LOG < PAGE
  local what=$1 want=$2 expected=$3 status got
  cat > "$work/page.md"
  : > "$work/log"
  HEAD_WANTED=$head PATH=$work/bin:$PATH LOG=$work/log TMPDIR=$work \
    "$BASH" scripts/readme-commands.sh "$work/page.md" > "$work/output" 2>&1
  status=$?
  got=$(paste -sd '|' "$work/log")
  if { [ "$want" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; } ||
     [ "$got" != "$expected" ]; then
    echo "FAILED: $what: status $status (wanted $want), log '$got' (wanted '$expected')"
    sed 's/^/    /' "$work/output"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

Row "blocks run in order; a continued line is one command; only the self-test is left out" 0 \
  'one|two|bash scripts/demo.sh|three' <<'PAGE'
Text:

    echo one >> "$LOG"
    bash scripts/test.sh
    x=two; echo "$x" \
      >> "$LOG"

    bash scripts/test.sh
    bash scripts/demo.sh

More:

    echo three |
      cat >> "$LOG"
PAGE

Row "a listing, a fenced block and a paragraph's indented line are not run" 0 'run' <<'PAGE'
A listing:

    src/        the program
    echo listed >> "$LOG"

```
echo fenced >> "$LOG"
```
- item
    echo lazy >> "$LOG"

    echo run >> "$LOG"
PAGE

Row "a failing command stops the run, also one before && in the middle of a block" fail 'one' <<'PAGE'
Run:

    echo one >> "$LOG"
    false && echo no >> "$LOG"
    echo after >> "$LOG"

Next:

    echo next >> "$LOG"
PAGE

Row "every block starts in the clone's top folder, in a shell of its own" 0 'top unset' <<'PAGE'
Run:

    cd tools; v=1

Then:

    test -f CMakeLists.txt && echo "top ${v:-unset}" >> "$LOG"
PAGE

Row "the clone is clean, built nothing yet and at the committed HEAD" 0 'clean' <<'PAGE'
Run:

    test ! -e build && [ -z "$(git status --porcelain)" ] && [ "$(git rev-parse HEAD)" = "$HEAD_WANTED" ] && echo clean >> "$LOG"
PAGE

Row "commands read no standard input (the page's own lines are not theirs)" 0 'two' <<'PAGE'
Run:

    cat >> "$LOG"

Next:

    echo two >> "$LOG"
PAGE

Row "a block that ends in the middle of a command fails" fail '' <<'PAGE'
Run:

    echo one >> "$LOG" \
PAGE

Row "a page without a command block fails" fail '' <<'PAGE'
Only a listing:

    src/        the program
PAGE

# Stopped, it stops the command it is running at once: the block's shell,
# which noted its process id, is gone when the runner has ended.
# shellcheck disable=SC2016  # the page's command expands them
printf 'Run:\n\n    echo $$ >> "$LOG"; exec sleep 300\n' > "$work/page.md"
: > "$work/log"
LOG=$work/log TMPDIR=$work "$BASH" scripts/readme-commands.sh "$work/page.md" > "$work/output" 2>&1 &
runner=$!
for _ in $(seq 100); do [ -s "$work/log" ] && break; sleep 0.05; done
shell=$(cat "$work/log")
kill -TERM "$runner"
for _ in $(seq 100); do kill -0 "$runner" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$runner" 2>/dev/null || { [ -n "$shell" ] && kill -0 "$shell" 2>/dev/null; }; then
  echo "FAILED: stopping the runner stops its command: after 5 s the runner or the block's shell ($shell) still runs"
  kill "$shell" "$runner" 2>/dev/null
  failures=$((failures + 1))
elif wait "$runner"; [ $? -ne 143 ] || [ -z "$shell" ]; then
  echo "FAILED: stopping the runner stops its command: the runner did not end with 143, or the block never started"
  failures=$((failures + 1))
else
  echo "ok: stopping the runner stops its command"
fi

[ "$failures" -eq 0 ] || { echo "$failures rows failed"; exit 1; }
