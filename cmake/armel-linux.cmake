# Cross build for the device: 32-bit ARM Linux, EABI with soft-float calls
# (Debian's armel: ARMv5TE and every later core), with Debian's cross
# compiler (g++-arm-linux-gnueabi). The C library and the C++ runtime come
# with the compiler; SDL 1.2, SDL_image 1.2 and GoogleTest for ARM come from
# the root that scripts/arm-sysroot.sh assembles, which is also where qemu-arm
# runs the ARM test programs. No header or library of this machine is read
# (ctest -L firmware checks the compiler's dependency output).
#
#   scripts/arm-sysroot.sh build/arm-sysroot
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=cmake/armel-linux.cmake
#
# TOUCHTEST_ARM_SYSROOT names another root (default build/arm-sysroot).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triplet arm-linux-gnueabi)

if(NOT TOUCHTEST_ARM_SYSROOT)
  set(TOUCHTEST_ARM_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm-sysroot")
endif()
get_filename_component(TOUCHTEST_ARM_SYSROOT "${TOUCHTEST_ARM_SYSROOT}" ABSOLUTE)
# The checks CMake compiles on the side read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOUCHTEST_ARM_SYSROOT)
if(NOT EXISTS "${TOUCHTEST_ARM_SYSROOT}/usr/include/SDL/SDL.h")
  message(FATAL_ERROR "No ARM root at ${TOUCHTEST_ARM_SYSROOT}: run scripts/arm-sysroot.sh first")
endif()

set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)

# The root is the compiler's sysroot: its usr/include and usr/lib stand where
# the host's /usr/include and /usr/lib would; the compiler keeps its own C
# library and C++ headers. Libraries, headers and packages (GTest) from the
# ARM root only; programs (pkg-config, readelf) from this machine.
set(CMAKE_SYSROOT "${TOUCHTEST_ARM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${TOUCHTEST_ARM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# pkg-config reads the root's .pc files and puts the root in front of their paths.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "${TOUCHTEST_ARM_SYSROOT}/usr/lib/${triplet}/pkgconfig:${TOUCHTEST_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TOUCHTEST_ARM_SYSROOT}")

# libSDL's own dependencies (X11, ALSA, PulseAudio with its private library
# beside it, ...) are found in the root at link time; nothing of the root is
# written into the binaries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
foreach(dir lib/${triplet} usr/lib/${triplet} usr/lib/${triplet}/pulseaudio)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${TOUCHTEST_ARM_SYSROOT}/${dir}")
endforeach()

# ctest and gtest_discover_tests start the ARM programs through this, on an
# ARMv5TE core (the ARM926's, the oldest that armel targets), so that an
# instruction of a newer core fails here as it would on the device.
find_program(TOUCHTEST_QEMU_ARM qemu-arm)
if(NOT TOUCHTEST_QEMU_ARM)
  set(TOUCHTEST_QEMU_ARM qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${TOUCHTEST_QEMU_ARM};-cpu;arm926;-L;${TOUCHTEST_ARM_SYSROOT}")

# The root's libraries are where the ARM loader looks under qemu-arm -L; no
# build-tree run path to this machine's folders.
set(CMAKE_SKIP_BUILD_RPATH ON)
