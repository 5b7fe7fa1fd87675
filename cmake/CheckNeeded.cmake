# Reads the dynamic section of a program and fails on any needed library
# other than the C library, SDL 1.2 and SDL_image 1.2 (and the dynamic
# loader, should it be listed): the device's firmware carries those, and not
# necessarily a C++ runtime or libgcc_s of a matching version. libm and
# libpthread are refused too: the program uses neither. A static program (no
# dynamic section and no loader) needs none at all, and passes.
#
#   cmake -DREADELF=readelf -DBINARY=path [-DEXPECT_REFUSED=name] -P CheckNeeded.cmake
#
# With EXPECT_REFUSED the roles turn round: it passes only when the program
# is refused for needing that library (the check's own test).
cmake_minimum_required(VERSION 3.16)
set(allowed
  "libc\\.so\\.6"
  "libSDL-1\\.2\\.so\\.0"
  "libSDL_image-1\\.2\\.so\\.0"
  "ld-linux[-a-z0-9_.]*\\.so\\.[0-9]+")

execute_process(COMMAND "${READELF}" --dynamic --wide "${BINARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE dynamic ERROR_VARIABLE errors)
execute_process(COMMAND "${READELF}" --program-headers --wide "${BINARY}" OUTPUT_VARIABLE headers)
if(status EQUAL 0 AND dynamic MATCHES "no dynamic section" AND headers MATCHES "LOAD"
   AND NOT headers MATCHES "INTERP" AND NOT DEFINED EXPECT_REFUSED)
  message(STATUS "${BINARY} is static: it needs no library and no loader")
  return()
endif()
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Dynamic section")
  message(FATAL_ERROR "${BINARY}: no dynamic section read (${status}): ${errors}")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
set(needed)
set(refused)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
  list(APPEND needed "${name}")
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "^${pattern}$")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND refused "${name}")
  endif()
endforeach()
if(NOT needed)
  message(FATAL_ERROR "${BINARY}: the dynamic section lists no needed library at all")
endif()

if(DEFINED EXPECT_REFUSED)
  if(NOT EXPECT_REFUSED IN_LIST refused)
    message(FATAL_ERROR "${BINARY}: expected ${EXPECT_REFUSED} to be refused; needed: ${needed}; refused: ${refused}")
  endif()
  message(STATUS "${BINARY}: refused as it should be for ${refused}")
elseif(refused)
  message(FATAL_ERROR "${BINARY} needs what the firmware may not carry: ${refused} (all needed: ${needed})")
else()
  message(STATUS "${BINARY} needs only: ${needed}")
endif()
