#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Installs
# only what is missing, so it is cheap to run again. Uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl1.2-dev libsdl-image1.2-dev      # the genuine SDL 1.2, not the SDL2-based layer
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick   # a real window, its keys and screenshots
  util-linux                             # unshare, for the sandbox
  libx11-dev libpng-dev                  # the simulated panel: the pointer, its pictures as PNG
  clang-14 libclang-rt-14-dev            # libFuzzer and its sanitizers, for the loop fuzzer
  g++-arm-linux-gnueabi qemu-user         # the ARM build and its tests under emulation
)
# The ARM build's libraries are Debian's armel packages, downloaded, not
# installed (scripts/arm-sysroot.sh); apt needs that architecture's lists.
foreign=armel

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
hasForeign=1
dpkg --print-foreign-architectures | grep -qx "$foreign" || hasForeign=
[ ${#missing[@]} -eq 0 ] && [ -n "$hasForeign" ] && exit 0

sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
[ -n "$hasForeign" ] || "${sudo[@]}" dpkg --add-architecture "$foreign"
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
