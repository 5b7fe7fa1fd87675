#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, and the
# packages named as arguments (what a by-hand run needs besides). Installs
# only what is missing, so it is cheap to run again. Uses sudo when not root.
#   usage: scripts/install-deps.sh [PACKAGE...]
set -euo pipefail
source "$(dirname "$0")/command_line.sh"
answer_help "usage: scripts/install-deps.sh [PACKAGE...]   install what building and testing need, and these Debian packages, when missing" "$@"
for p in "$@"; do
  [[ $p =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || refuse "'$p' is no Debian package name"
done

packages=(
  build-essential cmake pkg-config
  git                                    # the planted faults' scratch tree, the README's clean clone
  libsdl1.2-dev libsdl-image1.2-dev      # the genuine SDL 1.2, not the SDL2-based layer
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick   # a real window, its keys and screenshots
  util-linux                             # unshare, for the sandbox
  libx11-dev libpng-dev                  # the simulated panel: the pointer, its pictures as PNG
  clang libclang-rt-dev                  # libFuzzer and its sanitizers, for the loop fuzzer (clang 14 or 19)
  g++-arm-linux-gnueabi qemu-user         # the ARM build and its tests under emulation
  qemu-system-arm device-tree-compiler cpio   # the virtual handheld (scripts/device.sh)
  e2fsprogs dosfstools mtools            # its SD cards, made and checked without mounting (device/powercut.sh)
  shellcheck clang-format                # the scripts and the code checked (scripts/test.sh)
)
# The ARM build's libraries and the handheld's kernel are Debian's armel
# packages, downloaded, not installed, through a private apt configuration
# (scripts/armel-apt.sh): this machine's dpkg gets no foreign architecture.

missing=()
for p in "${packages[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # debconf says it delays configuring without apt-utils: nothing to act on.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
