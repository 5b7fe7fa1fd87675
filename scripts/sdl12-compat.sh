#!/usr/bin/env bash
# Runs a command on sdl12-compat, the SDL 1.2 interface over SDL 2 that is
# Debian 13's SDL 1.2, while this machine keeps its own SDL 1.2 installed and
# in use everywhere else. Debian's packages of it (libsdl1.2-compat, SDL 2 and
# whatever of SDL 2's run time this machine lacks, as apt resolves it) are
# downloaded, never installed, and unpacked with dpkg -x into DIR; the command
# runs with LD_LIBRARY_PATH naming DIR's libraries first, so every program it
# starts that loads libSDL-1.2.so.0 loads that one (the sandbox passes the
# path on to the program). Does nothing to DIR when it already holds exactly
# the versions apt offers now.
#
#   scripts/sdl12-compat.sh [--dir DIR] COMMAND [ARG...]   (default build/sdl12-compat)
#   e.g. scripts/sdl12-compat.sh build/native/tools/sdl_version
#        scripts/sdl12-compat.sh ctest --test-dir build/native
set -euo pipefail
source "$(dirname "$0")/command_line.sh"
answer_help "usage: scripts/sdl12-compat.sh [--dir DIR] COMMAND [ARG...]   run COMMAND with sdl12-compat as its SDL 1.2 (unpacked into DIR, default build/sdl12-compat)" "$@"
dir=$(dirname "$0")/../build/sdl12-compat
if [ "${1:-}" = --dir ]; then
  [ $# -ge 2 ] || refuse "a folder is missing after --dir"
  dir=$2
  shift 2
fi
[ $# -ge 1 ] || refuse "a command to run is missing"
[[ $1 != -* ]] || refuse "unknown option $1"
dir=$(realpath -m "$dir")
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)

# Installed here already (Debian 13's SDL 1.2 is this library): its own files.
installed() { dpkg-query -W -f='${Status}' libsdl1.2-compat 2>/dev/null | grep -q "ok installed"; }
if installed; then
  LD_LIBRARY_PATH=/usr/lib/$arch/sdl12-compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} exec "$@"
fi

# What apt would install beside this machine's packages: sdl12-compat and the
# part of SDL 2's closure that is missing here. First choices, no recommends.
resolve() {
  apt-get install -s -qq -o APT::Install-Recommends=0 libsdl1.2-compat 2>/dev/null |
    awk '/^Inst / { print $2 "=" substr($3, 2) }' | sort
}
wanted=$(resolve) || true
if [ -z "$wanted" ]; then  # no package lists yet
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  wanted=$(resolve)
fi
[ -n "$wanted" ] || { echo "sdl12-compat: apt offers no libsdl1.2-compat to download here" >&2; exit 1; }

if ! { [ -f "$dir/.packages" ] && [ "$(cat "$dir/.packages")" = "$wanted" ]; }; then
  if [ -n "$(ls -A "$dir" 2>/dev/null)" ] && [ ! -e "$dir/.packages" ]; then
    echo "sdl12-compat: $dir holds something else; give an empty or new folder" >&2
    exit 1
  fi
  echo "sdl12-compat: unpacking $(wc -l <<< "$wanted") packages into $dir" >&2
  debs=$(mktemp -d)
  trap 'rm -rf "$debs"' EXIT
  # shellcheck disable=SC2086  # one package=version a word
  (cd "$debs" && apt-get download -qq -o APT::Sandbox::User="$(id -un)" $wanted)
  rm -rf "$dir"
  mkdir -p "$dir"
  for deb in "$debs"/*.deb; do
    dpkg -x "$deb" "$dir"
  done
  rm -rf "${dir:?}/usr/share"
  printf '%s\n' "$wanted" > "$dir/.packages"
  rm -rf "$debs"
  trap - EXIT
fi

libs=$dir/usr/lib/$arch/sdl12-compat:$dir/usr/lib/$arch:$dir/lib/$arch
LD_LIBRARY_PATH=$libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} exec "$@"
