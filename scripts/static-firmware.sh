#!/usr/bin/env bash
# The firmware's program as one self-contained ARM (armel) executable, which
# needs no library of the firmware, not even a loader: SDL 1.2 built from
# Debian 12's source package for what the program uses (the framebuffer
# console and dummy video drivers, the Linux joystick, audio with its dummy
# driver alone; no X11, OpenGL, threads or dynamic loading), libpng and zlib
# as Debian 12's armel -dev packages ship them, and Debian's armel SDL_image
# decoding PNG alone (scripts/png-only.c). The root that holds them is
# build/static-root/; the build, with its tests, is build/static/, configured
# with -DTOUCHTEST_STATIC=ON; the firmware image is staged into
# build/static/image/, and what a receiver needs to link the program again
# with libraries of their own into build/static/relink/. Checks what it
# relies on: the archive members it takes out exist, the program it builds
# decodes PNG alone and needs what the README's table of the static program
# says (ctest -L firmware), and the relinking gives the very program.
#
# Installs what it needs; apt runs through private configurations
# (scripts/armel-apt.sh), nothing of this machine's package configuration is
# changed. The root is assembled again only when a package version or this
# script changes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/command_line.sh
answer_help "usage: scripts/static-firmware.sh   build the self-contained ARM program into build/static/ (no options)" "$@"
no_arguments "$@"
scripts/install-deps.sh
jobs=$(nproc)
triplet=arm-linux-gnueabi
root=$PWD/build/static-root
work=$PWD/build/static-src
build=build/static
apt=$PWD/scripts/armel-apt.sh
# Source packages through a configuration of their own, with Debian 12's deb-src.
sourceApt() { APT_ARMEL=$PWD/build/apt-armel-src APT_ARMEL_DEB_SRC=1 "$apt" "$@"; }

sdlSource=libsdl1.2
debs=(libsdl-image1.2-dev libpng-dev zlib1g-dev libgtest-dev)
# SDL_image's decoders that need libraries of their own, and its archive's members for them.
removed=(IMG_jpg.o IMG_tif.o IMG_webp.o)

version() { "$apt" apt-cache show --no-all-versions "$1" | sed -n 's/^Version: //p'; }
sdlVersion=$(sourceApt apt-cache showsrc --only-source "$sdlSource" | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$sdlVersion" ] || { echo "static-firmware: no source package $sdlSource in Debian 12's lists" >&2; exit 1; }
debVersions=()
for deb in "${debs[@]}"; do debVersions+=("$deb=$(version "$deb")"); done
wanted="$sdlSource=$sdlVersion ${debVersions[*]} $(cat "$0" scripts/png-only.c | sha256sum | cut -c1-16)"

assemble() {
  echo "static-firmware: assembling $root ($wanted)"
  rm -rf "$root" "$work"
  mkdir -p "$root" "$work/debs"
  local lib=$root/usr/lib/$triplet

  # SDL 1.2 from Debian's source, with Debian's patches and compiler flags.
  (cd "$work" && sourceApt apt-get source -qq "$sdlSource=$sdlVersion" >/dev/null)
  local source
  source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "${sdlSource}-*")
  mkdir -p "$work/sdl-build"
  local flags
  flags=$(DEB_HOST_ARCH=armel dpkg-buildflags --get CFLAGS)
  (cd "$work/sdl-build" &&
    PKG_CONFIG_LIBDIR=/nonexistent CC=$triplet-gcc CFLAGS="$flags" \
    CPPFLAGS="$(DEB_HOST_ARCH=armel dpkg-buildflags --get CPPFLAGS)" \
    "$source/configure" --host=$triplet --prefix=/usr --libdir=/usr/lib/$triplet \
      --disable-shared --enable-static --with-pic --disable-rpath \
      --enable-video-fbcon --enable-video-dummy --enable-joystick --enable-input-events \
      --enable-audio --enable-dummyaudio \
      --disable-video-x11 --disable-video-opengl --disable-video-directfb --disable-video-ps2gs \
      --disable-video-ps3 --disable-video-svga --disable-video-caca --disable-video-aalib \
      --disable-input-tslib --disable-oss --disable-alsa --disable-esd --disable-pulseaudio \
      --disable-arts --disable-nas --disable-diskaudio \
      --disable-threads --disable-loadso --disable-sdl-dlopen --disable-cdrom >configure.log 2>&1 &&
    make -j "$jobs" >make.log 2>&1 && make install DESTDIR="$root" >install.log 2>&1) ||
    { echo "static-firmware: building SDL failed; see $work/sdl-build/*.log" >&2; exit 1; }
  rm -rf "${root:?}/usr/bin" "${root:?}/usr/share" "$lib"/*.la

  # SDL_image, libpng, zlib and GoogleTest from Debian's armel packages.
  (cd "$work/debs" && "$apt" apt-get download -qq "${debVersions[@]}")
  mkdir -p "$work/debs/x"
  for deb in "$work"/debs/*.deb; do dpkg -x "$deb" "$work/debs/x"; done
  local x=$work/debs/x/usr
  cp "$x/include/SDL/SDL_image.h" "$root/usr/include/SDL/"
  cp -a "$x/include/gtest" "$root/usr/include/"
  cp -a "$x/lib/$triplet/cmake" "$x/lib/$triplet"/libgtest*.a "$lib/"
  cp "$x/lib/$triplet/libpng16.a" "$x/lib/$triplet/libz.a" "$lib/"

  # SDL_image as PNG alone: its JPEG, TIFF and WebP members out, in their
  # place the answers of a build without those formats. The members taken out
  # are kept (removed/) for the check's own test.
  local archive=$lib/libSDL_image.a
  cp "$x/lib/$triplet/libSDL_image.a" "$archive"
  for member in "${removed[@]}"; do
    $triplet-ar t "$archive" | grep -qx "$member" ||
      { echo "static-firmware: libSDL_image.a has no member $member; its layout changed" >&2; exit 1; }
  done
  mkdir -p "$lib/removed"
  (cd "$lib/removed" && $triplet-ar x "$archive" "${removed[@]}")
  $triplet-ar d "$archive" "${removed[@]}"
  # shellcheck disable=SC2086  # the flags' words
  $triplet-gcc $flags -fPIC -Wall -Wextra -Werror -I"$root/usr/include" -c scripts/png-only.c -o "$work/IMG_png_only.o"
  $triplet-ar rs "$archive" "$work/IMG_png_only.o"

  # The static archives say nothing of what they need: pkg-config is told.
  mkdir -p "$lib/pkgconfig"
  cat > "$lib/pkgconfig/sdl.pc" <<EOF
prefix=/usr
libdir=\${prefix}/lib/$triplet
includedir=\${prefix}/include
Name: sdl
Description: SDL 1.2 for the framebuffer console
Version: ${sdlVersion%%+*}
Libs: -L\${libdir} -lSDL -lm
Cflags: -I\${includedir}/SDL -D_GNU_SOURCE=1
EOF
  cat > "$lib/pkgconfig/SDL_image.pc" <<EOF
prefix=/usr
libdir=\${prefix}/lib/$triplet
includedir=\${prefix}/include
Name: SDL_image
Description: SDL_image 1.2, PNG alone
Version: $(version libsdl-image1.2-dev | sed 's/-.*//')
Requires: sdl
Libs: -L\${libdir} -lSDL_image -lpng16 -lz -lm
Cflags: -I\${includedir}/SDL
EOF

  # The test programs are not static (the allocation counter and the file
  # tests replace C library functions): their run-time, the cross
  # compiler's own, for qemu-arm -L.
  mkdir -p "$root/lib/$triplet"
  cp -L "/usr/$triplet/lib/ld-linux.so.3" "$root/lib/"
  for name in libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1; do
    cp -L "/usr/$triplet/lib/$name" "$root/lib/$triplet/"
  done
  printf '%s\n' "$wanted" > "$root/.assembled"
}

if [ ! -f "$root/.assembled" ] || [ "$(cat "$root/.assembled")" != "$wanted" ]; then
  assemble
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake -DTOUCHTEST_ARM_SYSROOT="$root" \
  -DTOUCHTEST_STATIC=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -L firmware --output-on-failure -j "$jobs"
rm -rf "$build/image"
DESTDIR=$PWD/$build/image cmake --install "$build" --strip >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# What the receiver of the static program needs to link it again with
# libraries of their own (the LGPL 2.1's section 6): its object files, the
# libraries as linked, the script that links them, the sources of SDL and of
# the change to SDL_image, and the licences. Linked again here, it must give
# the very program.
kit=$build/relink
rm -rf "$kit"
mkdir -p "$kit/lib" "$kit/source" "$kit/licences"
cp "$build/CMakeFiles/touchtest.dir/src/touchtest.cpp.o" "$build/libtouchtest_lib.a" "$kit/"
cp scripts/relink-static.sh "$kit/relink.sh"
cp "$root/usr/lib/$triplet"/{libSDL.a,libSDL_image.a,libpng16.a,libz.a} "$kit/lib/"
cp "$work"/"${sdlSource}"_* scripts/png-only.c "$kit/source/"
cp "$(find "$work" -mindepth 2 -maxdepth 3 -path "*/${sdlSource}-*/debian/copyright")" "$kit/licences/libsdl1.2"
for package in libsdl-image1.2-dev libpng-dev zlib1g-dev; do
  cp "$work/debs/x/usr/share/doc/$package/copyright" "$kit/licences/$package"
done
for package in libc6 libstdc++6 libgcc-s1; do
  cp "/usr/share/doc/$package-armel-cross/copyright" "$kit/licences/$package"
done
# The licences' own texts, which those files name but do not hold.
cp /usr/share/common-licenses/LGPL-2.1 /usr/share/common-licenses/GPL-3 "$kit/licences/"
relinked=$(mktemp -d)
(cd "$relinked" && "$OLDPWD/$kit/relink.sh")
cmp -s "$relinked/touchtest" "$build/touchtest" ||
  { echo "static-firmware: $kit/relink.sh does not link the program as the build does" >&2; exit 1; }
rm -rf "$relinked"
echo "static-firmware: $build/image$prefix/touchtest, $(stat -c %s "$build/image$prefix/touchtest") bytes"
