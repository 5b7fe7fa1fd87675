# Refuses an ARM root that is not a firmware's: its SDL 1.2 must be the
# classic library (as the ARM programs load it under the emulator, the
# version it reports of itself; sdl12-compat, SDL 1.2 over SDL 2, reports
# 1.2.50 or later) and carry the framebuffer console driver ("fbcon"), which
# the device draws with. Debian 13's armel SDL 1.2 is sdl12-compat, with no
# framebuffer console: a root from it fails here.
#
#   cmake -DROOT=dir -DEMULATOR='qemu-arm;-L;dir' -DVERSION_TOOL=tools/sdl_version -P CheckArmRoot.cmake
cmake_minimum_required(VERSION 3.16)

foreach(name ROOT EMULATOR VERSION_TOOL)
  if(NOT ${name})
    message(FATAL_ERROR "CheckArmRoot: -D${name}= is required")
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} "${VERSION_TOOL}"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${VERSION_TOOL} under ${EMULATOR} failed (${status}): ${errors}")
endif()

# The shared library, or the static archive of a root built for one
# self-contained program (scripts/static-firmware.sh).
file(GLOB libraries "${ROOT}/usr/lib/*/libSDL-1.2.so.0" "${ROOT}/lib/*/libSDL-1.2.so.0" "${ROOT}/usr/lib/*/libSDL.a")
set(console "")
foreach(library IN LISTS libraries)
  file(STRINGS "${library}" console REGEX "^fbcon$" LIMIT_COUNT 1)
endforeach()

set(problems)
if(NOT said MATCHES " classic$")
  list(APPEND problems "its SDL 1.2 is ${said}, not the classic library")
endif()
if(NOT libraries)
  list(APPEND problems "it holds no libSDL-1.2.so.0 (nor libSDL.a)")
elseif(NOT console)
  list(APPEND problems "its ${libraries} has no framebuffer console driver (fbcon)")
endif()
if(problems)
  string(REPLACE ";" "; " text "${problems}")
  message(FATAL_ERROR "The ARM root ${ROOT} is not a firmware's: ${text}")
endif()
message(STATUS "The ARM root's SDL 1.2 is ${said}, with the framebuffer console")
