# shellcheck shell=bash
# What every script of the project does with its command line, sourced by
# each: -h or --help alone prints the usage and ends with status 0; a command
# line it cannot take ends with one line on standard error and status 2,
# before anything is installed or built.

# answer_help USAGE ARGS...: prints USAGE (a heredoc's text or a line) when
# ARGS are -h or --help alone, and ends the script.
answer_help() {
  local usage=$1
  shift
  if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
    printf '%s\n' "$usage"
    exit 0
  fi
}

# refuse TEXT: the script's one line about its command line, status 2.
refuse() {
  echo "$(basename "$0" .sh): $1 ($0 --help)" >&2
  exit 2
}

no_arguments() {  # no_arguments ARGS...
  [ $# -eq 0 ] || refuse "takes no arguments, not '$*'"
}

# count_argument NAME DEFAULT ARGS...: sets `count` to the one optional
# argument, a whole number from 1, or to DEFAULT without one.
count_argument() {
  local name=$1
  count=$2
  shift 2
  [ $# -le 1 ] || refuse "takes one $name at most, not '$*'"
  [ $# -eq 0 ] || count=$1
  { [[ $count =~ ^[0-9]+$ ]] && [ $((10#$count)) -gt 0 ]; } || refuse "$name is a whole number from 1, not '$count'"
  count=$((10#$count))
}

# Run rather than sourced, it says what it is and does nothing.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  answer_help "usage: source scripts/command_line.sh   (in a script of the project; it does nothing run)
Gives the script answer_help, refuse, no_arguments and count_argument for its command line." "$@"
  refuse "is sourced by the project's scripts, not run"
fi
