#!/bin/sh
# usage: relink.sh [LIBDIR]   link touchtest again, into ./touchtest
#
# Links the static touchtest again from its object files beside this script,
# with the libraries it was linked with or with versions of your own
# (modified SDL 1.2, say): what the LGPL 2.1 asks that the receiver of a
# static program can do. LIBDIR holds libSDL.a, libSDL_image.a, libpng16.a
# and libz.a (default: lib/ beside this script). The compiler is
# arm-linux-gnueabi-g++, or $CXX; glibc, libstdc++ and libgcc are that
# compiler's own. scripts/static-firmware.sh puts this script, as relink.sh,
# with the object files and libraries in build/static/relink/.
set -eu
case ${1:-} in
  -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "relink: unknown option '$1' ($0 --help)" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "relink: one LIBDIR at most, not '$*' ($0 --help)" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
lib=${1:-$here/lib}
[ -d "$lib" ] || { echo "relink: no folder $lib ($0 --help)" >&2; exit 2; }
# The link of the build (build/static/CMakeFiles/touchtest.dir/link.txt), in the same order.
"${CXX:-arm-linux-gnueabi-g++}" -static-libstdc++ -static-libgcc -Wl,--as-needed -static \
  "$here/touchtest.cpp.o" -o touchtest "$here/libtouchtest_lib.a" \
  "$lib/libSDL_image.a" "$lib/libpng16.a" "$lib/libz.a" "$lib/libSDL.a" -lm
