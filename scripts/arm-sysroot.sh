#!/usr/bin/env bash
# Assembles the ARM (armel) root that the cross build compiles and links
# against and that qemu-arm runs the ARM programs in: Debian's armel packages
# of SDL 1.2, SDL_image 1.2 and GoogleTest with everything they need at run
# time, unpacked with dpkg -x. The ARM -dev packages cannot be installed beside
# the native ones, so nothing here is installed; apt only downloads, through
# the private armel configuration of scripts/armel-apt.sh, which offers
# Debian 12's (bookworm's) whatever this machine runs. The ARM programs are
# linked against the cross compiler's own C library and C++ runtime; where
# those are a newer release than the root's (Debian 13's compiler: glibc 2.41
# and GCC 14; the root: glibc 2.36 and GCC 12), their files take the place of
# the root's, so that the programs run here and in the virtual handheld's
# firmware. Does nothing when DIR already holds exactly the versions apt
# offers now and the compiler's.
#
# usage: scripts/arm-sysroot.sh [DIR]   (default build/arm-sysroot)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
answer_help "usage: scripts/arm-sysroot.sh [DIR]   assemble the armel root in DIR (default build/arm-sysroot, from the repository's top)" "$@"
[ $# -le 1 ] || refuse "takes one folder at most, not '$*'"
[[ ${1:-} != -* ]] || refuse "unknown option '$1'"
root=$(realpath -m "${1:-build/arm-sysroot}")
apt=$PWD/scripts/armel-apt.sh

# Whose whole run-time closure goes in: the libraries the program and the
# test programs load.
runtime=(libsdl1.2debian libsdl-image1.2 libstdc++6)
# Headers, link names, pkg-config and CMake files; their own dependencies
# (other headers) are not needed to build against these.
develop=(libsdl1.2-dev libsdl-image1.2-dev libgtest-dev)

# The closure as apt's own resolver sees it on a machine with nothing
# installed (the private configuration's status is empty): first choices of
# alternatives, no recommends. The genuine libsdl1.2debian is named, so the
# SDL2-based layer is never chosen.
debs=$(mktemp -d)
trap 'rm -rf "$debs"' EXIT
wanted=$( {
  "$apt" apt-get install -s -qq -o APT::Install-Recommends=0 "${runtime[@]}" |
    awk '/^Inst / { print $2 "=" substr($3, 2) }'
  for p in "${develop[@]}"; do
    echo "$p=$("$apt" apt-cache show --no-all-versions "$p" | sed -n 's/^Version: //p')"
  done
} | sort -u)
[ -n "$wanted" ] || { echo "arm-sysroot: apt resolved no packages (is 'apt-get update' done?)" >&2; exit 1; }
# The compiler's run-time packages that are a newer release than the root's
# (the same release from Debian 12 keeps its own updates).
upstream() { sed -E 's/^[0-9]+://; s/-[^-]*$//' <<< "$1"; }
newer=()
for pair in libc6:libc6-armel-cross libstdc++6:libstdc++6-armel-cross libgcc-s1:libgcc-s1-armel-cross; do
  mine=$(sed -n "s/^${pair%%:*}=//p" <<< "$wanted")
  cross=$(dpkg-query -W -f='${Version}' "${pair#*:}")
  if dpkg --compare-versions "$(upstream "$cross")" gt "$(upstream "$mine")"; then
    newer+=("${pair#*:}=$cross")
  fi
done
assembled=$wanted$'\n'"newer from the cross compiler: ${newer[*]}"

if [ -f "$root/.packages" ] && [ "$(cat "$root/.packages")" = "$assembled" ]; then
  exit 0
fi

# Never empties a folder that this script did not make.
if [ -n "$(ls -A "$root" 2>/dev/null)" ] && [ ! -e "$root/.arm-sysroot" ]; then
  echo "arm-sysroot: $root holds something else; give an empty or new folder" >&2
  exit 1
fi
echo "arm-sysroot: assembling $root from $(wc -l <<< "$wanted") armel packages"
rm -rf "$root"
mkdir -p "$root"
: > "$root/.arm-sysroot"
# shellcheck disable=SC2086  # one package=version a word
(cd "$debs" && "$apt" apt-get download -qq $wanted)
for deb in "$debs"/*.deb; do
  dpkg -x "$deb" "$root"
done
rm -rf "$root/usr/share/doc" "$root/usr/share/man" "$root/usr/share/lintian"
# qemu-arm -L looks up every absolute path in this root first: an etc/ here
# would stand in for the machine's /etc, where the program stores its file.
rm -rf "${root:?}/etc"

# Links that point at /lib or /usr must point into this root, wherever it is.
find "$root" -type l -lname '/*' | while read -r link; do
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
done

# The newer run-time libraries (the C library with its loader, the C++
# runtime, libgcc) in place of the root's of the same names.
for package in "${newer[@]%%=*}"; do
  dpkg-query -L "$package" | grep -E '/(ld-linux[^/]*|[^/]*\.so\.[0-9][^/]*)$' | while read -r file; do
    for dir in lib/arm-linux-gnueabi usr/lib/arm-linux-gnueabi; do
      if [ -e "$root/$dir/${file##*/}" ] || [ -L "$root/$dir/${file##*/}" ]; then
        rm -f "$root/$dir/${file##*/}"
        cp -L "$file" "$root/$dir/"
      fi
    done
  done
done
printf '%s\n' "$assembled" > "$root/.packages"
