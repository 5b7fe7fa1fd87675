#!/usr/bin/env bash
# Assembles the virtual handheld's firmware from Debian's armel packages and
# the ARM build: the kernel (linux-image-rpi, a Raspberry Pi Zero/1 kernel
# that QEMU's raspi0 board boots), its device tree with the handheld's panel
# (device/handheld.dtsi), and an initramfs with busybox-static as init and
# shell (device/init), the run-time closure of the ARM programs from the ARM
# root, the program and its pictures exactly as staged for the firmware, the
# menu stand-in at /usr/zarn/zarnmenu and the guest's helpers.
#
# usage: device/firmware.sh [--static | --bench STATIC_STAGE] OUT SYSROOT ARM_BUILD STAGE
#   OUT        gets vmlinuz, handheld.dtb and initramfs.cpio (and keeps the
#              downloaded packages in OUT/debs)
#   SYSROOT    the ARM root (scripts/arm-sysroot.sh)
#   ARM_BUILD  the ARM build, with its tools/ and device/ programs built
#   STAGE      what `DESTDIR=STAGE cmake --install ARM_BUILD --strip` staged
#   --static   an image with no shared library at all, for a static build
#              (scripts/static-firmware.sh): no loader, no sound library's
#              data, the exit hold by breakpoint (quithold) and the save
#              followed by ptrace (savewatch) in the place of the preloaded
#              libraries; fails when a file in it needs a loader
#   --bench    the shared image with, beside it, the static program as
#              STATIC_STAGE holds it (/usr/zarn/touchtest-static) and
#              tslib's ts_calibrate with the library and the plugins its
#              /etc/ts.conf loads (Debian's armel libts-bin and libts0), for
#              the benchmark (scripts/device.sh --bench)
set -euo pipefail
source "$(dirname "$0")/../scripts/command_line.sh"
answer_help "$(sed -n '/^# usage:/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//')" "$@"
static=
bench=
case ${1:-} in
  --static) static=1; shift ;;
  --bench) { [ $# -ge 2 ] && [ -d "$2" ]; } || refuse "--bench needs the static program's stage"
           bench=$(realpath "$2"); shift 2 ;;
esac
[ $# = 4 ] || refuse "takes [--static | --bench STATIC_STAGE] OUT SYSROOT ARM_BUILD STAGE, not '$*'"
for folder in "$2" "$3" "$4"; do [ -d "$folder" ] || refuse "no folder $folder"; done
here=$(cd "$(dirname "$0")" && pwd)
apt=$here/../scripts/armel-apt.sh
out=$(realpath -m "$1")
sysroot=$(realpath "$2")
build=$(realpath "$3")
stage=$(realpath "$4")
triplet=arm-linux-gnueabi
tslib=(libts-bin libts0)  # ts_calibrate, for --bench
modules=(evdev joydev uinput)  # input modules the guest loads (the rest is built in)
cardModules=(crc16 crc32c_generic mbcache jbd2 ext4 fat vfat nls_cp437 nls_ascii nls_utf8)  # device/init's card

# The kernel package that linux-image-rpi stands for now, and busybox.
kernel=$("$apt" apt-cache depends linux-image-rpi | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1)
[ -n "$kernel" ] || { echo "firmware: no armel linux-image-rpi in the package lists" >&2; exit 1; }
mkdir -p "$out/debs"
for package in "$kernel" busybox-static ${bench:+"${tslib[@]}"}; do
  version=$("$apt" apt-cache show --no-all-versions "$package" | sed -n 's/^Version: //p')
  if ! ls "$out/debs/${package}_${version/*:/}_armel.deb" >/dev/null 2>&1 &&
     ! ls "$out/debs/${package}_${version/:/%3a}_armel.deb" >/dev/null 2>&1; then
    rm -f "$out/debs/${package}"_*.deb
    (cd "$out/debs" && "$apt" apt-get download -qq "$package=$version")
  fi
done
kernelDeb=$(ls "$out/debs/${kernel}"_*.deb)
busyboxDeb=$(ls "$out/debs/busybox-static"_*.deb)

# The kernel, the stock device tree and the modules, out of the package.
unpacked=$out/kernel
rm -rf "$unpacked"
mkdir -p "$unpacked"
patterns=(./boot/vmlinuz-\* "./usr/lib/$kernel/bcm2835-rpi-zero.dtb")
for module in "${modules[@]}" "${cardModules[@]}"; do patterns+=("*/$module.ko"); done
dpkg-deb --fsys-tarfile "$kernelDeb" | tar -x -C "$unpacked" --wildcards "${patterns[@]}"
cp "$unpacked"/boot/vmlinuz-* "$out/vmlinuz"
# A boot loader's random seed, as the device's hands its kernel: without it
# the kernel under emulation takes seconds to gather entropy, and the first
# program to ask for random numbers (the sound library does, at start-up)
# waits for it.
seed=$(od -An -tx1 -N 32 /dev/urandom | tr -s ' \n' ' ')
dtc -I dtb -O dts -q "$unpacked/usr/lib/$kernel/bcm2835-rpi-zero.dtb" |
  cat - "$here/handheld.dtsi" <(printf '/ { chosen { rng-seed = [%s]; }; };\n' "$seed") |
  dtc -I dts -O dtb -q -o "$out/handheld.dtb" -

root=$out/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,etc,proc,sys,run,tmp,lib/modules,usr/local/bin,usr/local/lib,usr/zarn}
install -m 755 "$here/init" "$root/init"
dpkg-deb --fsys-tarfile "$busyboxDeb" | tar -x -O ./bin/busybox > "$root/bin/busybox"
chmod 755 "$root/bin/busybox"
for module in "${modules[@]}" "${cardModules[@]}"; do
  find "$unpacked/lib/modules" -name "$module.ko" -exec cp {} "$root/lib/modules/" \;
done

# The firmware's own files as staged, the menu stand-in, the guest's helpers.
cp -a "$stage/usr/zarn/." "$root/usr/zarn/"
cp "$build/tools/menu_standin" "$root/usr/zarn/zarnmenu"
cp "$build/tools/simdriver" "$build/device/simbuttons" "$build/device/benchrun" "$root/usr/local/bin/"
if [ -z "$static" ]; then
  cp "$build/tools/libexithold.so" "$build/device/libsavetrace.so" "$build/device/libskipfilesync.so" "$root/usr/local/lib/"
else
  # A static program's last view is held by a breakpoint at its SDL_Quit
  # (device/quithold.cpp): the address from the build's program, and the
  # instruction there, which must be the staged program's too.
  cp "$build/device/quithold" "$build/device/savewatch" "$root/usr/local/bin/"
  address=0x$(readelf -sW "$build/touchtest" | awk '$8 == "SDL_Quit" && !found { print $2; found = 1 }')
  words=$(for program in "$build/touchtest" "$root/usr/zarn/touchtest/touchtest"; do
    $triplet-objdump -d --start-address="$address" --stop-address=$((address + 4)) "$program" |
      awk -F'\t' '/^ *[0-9a-f]+:\t/ { gsub(/ /, "", $2); print "0x" $2 }'
  done | sort -u)
  { [ "$address" != 0x ] && [ "$(wc -w <<< "$words")" = 1 ]; } ||
    { echo "firmware: no one SDL_Quit in the built and the staged program (at '$address': $words)" >&2; exit 1; }
  mkdir -p "$root/usr/local/share"
  echo "$address $words" > "$root/usr/local/share/sdl-quit-address"
fi

# The benchmark's: the static program in a folder of its own, and
# ts_calibrate with what it loads (its library needs only the C library).
benchFiles=()
if [ -n "$bench" ]; then
  cp -a "$bench/usr/zarn/touchtest" "$root/usr/zarn/touchtest-static"
  tsPlugins=/usr/lib/$triplet/ts0
  mkdir -p "$root/usr/bin" "$root$tsPlugins"
  dpkg-deb --fsys-tarfile "$(ls "$out/debs/libts-bin"_*.deb)" | tar -x -C "$root" ./usr/bin/ts_calibrate
  dpkg-deb --fsys-tarfile "$(ls "$out/debs/libts0"_*.deb)" |
    tar -x -C "$root" --wildcards ./etc/ts.conf "./usr/lib/$triplet/libts.so.*" ".$tsPlugins/*.so"
  # The plugins /etc/ts.conf names, and no other.
  for plugin in "$root$tsPlugins"/*.so; do
    name=$(basename "$plugin" .so)
    grep -Eq "^module(_raw)? $name( |\$)" "$root/etc/ts.conf" || rm "$plugin"
  done
  [ -e "$root/usr/lib/$triplet/libts.so.0" ] || { echo "firmware: libts0 holds no libts.so.0" >&2; exit 1; }
  benchFiles=("$root/usr/bin/ts_calibrate" "$root$tsPlugins"/*.so)
fi

# Nothing in a static image may need a loader: no program interpreter and
# no dynamic section in any file.
if [ -n "$static" ]; then
  while IFS= read -r -d '' file; do
    if readelf -lW "$file" 2>/dev/null | grep -qE '^ *(INTERP|DYNAMIC) '; then
      echo "firmware: ${file#"$root"} needs a loader, and a static image has none" >&2
      exit 1
    fi
  done < <(find "$root" -type f -print0)
fi

# Every shared library these need, as the loader finds them (recursively),
# and the data the sound library reads.
libdirs=("lib/$triplet" "usr/lib/$triplet" "usr/lib/$triplet/pulseaudio")
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The stand-ins and helpers stripped, as the program is: the image's size is the firmware's.
$triplet-strip "$root/usr/zarn/zarnmenu" "$root"/usr/local/bin/*
shopt -s nullglob
pending=("$root/usr/zarn/touchtest/touchtest" "$root/usr/zarn/zarnmenu" "$root"/usr/local/bin/* "$root"/usr/local/lib/*
  "${benchFiles[@]}")
shopt -u nullglob
declare -A copied=()
while [ ${#pending[@]} -gt 0 ]; do
  elf=${pending[0]}
  pending=("${pending[@]:1}")
  for name in $(needed "$elf"); do
    [ -z "${copied[$name]:-}" ] || continue
    found=
    for dir in "${libdirs[@]}"; do
      if [ -e "$root/$dir/$name" ]; then  # in place already (the benchmark's libts)
        found=$root/$dir/$name
        break
      elif [ -e "$sysroot/$dir/$name" ]; then
        mkdir -p "$root/$dir"
        cp -L "$sysroot/$dir/$name" "$root/$dir/$name"
        found=$root/$dir/$name
        break
      fi
    done
    [ -n "$found" ] || { echo "firmware: $name (needed by ${elf#"$root"}) is not in $sysroot" >&2; exit 1; }
    copied[$name]=1
    pending+=("$found")
  done
done
if [ -z "$static" ]; then
  cp -L "$sysroot/lib/ld-linux.so.3" "$root/lib/"
  mkdir -p "$root/usr/share"
  cp -a "$sysroot/usr/share/alsa" "$root/usr/share/"
fi

# cpio runs as anyone, so the console device the kernel opens for init is
# written as an archive entry of its own (newc, hexadecimal fields) ahead of
# the tree.
newc() {  # newc NAME MODE RDEVMAJOR RDEVMINOR: one empty entry
  printf '070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%s\0' \
    0 "$2" 0 0 1 0 0 0 0 "$3" "$4" $((${#1} + 1)) 0 "$1"
  # header (110 bytes) and name padded to four bytes
  head -c $(( (4 - (110 + ${#1} + 1) % 4) % 4 )) /dev/zero
}
{
  newc dev $((8#040755)) 0 0
  newc dev/console $((8#020600)) 5 1
  newc 'TRAILER!!!' 0 0 0
  (cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet)
} > "$out/initramfs.cpio"
echo "firmware: $kernel, $(du -h "$out/initramfs.cpio" | cut -f1) initramfs of ${#copied[@]} libraries, in $out"
