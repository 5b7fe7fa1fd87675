# Reads the symbols of a program that is not stripped and fails unless it
# decodes PNG alone: libpng's and zlib's code linked in, nothing of the JPEG,
# TIFF or WebP libraries (the static build, scripts/static-firmware.sh).
#
#   cmake -DREADELF=readelf -DBINARY=path [-DEXPECT_REFUSED=JPEG|TIFF|WebP] -P CheckPictureDecoders.cmake
#
# With EXPECT_REFUSED the roles turn round: it passes only when the file
# refers to that library (the check's own test, on a decoder the static build
# takes out of SDL_image).
cmake_minimum_required(VERSION 3.16)
# Each library by a symbol prefix of its own API (defined in a program,
# undefined in a decoder's object file that calls it).
set(libraries PNG zlib JPEG TIFF WebP)
set(prefix_PNG "png_read_info")
set(prefix_zlib "inflate")
set(prefix_JPEG "jpeg_")
set(prefix_TIFF "TIFF")
set(prefix_WebP "WebP")

execute_process(COMMAND "${READELF}" --syms --wide "${BINARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "Symbol table '\\.symtab'")
  message(FATAL_ERROR "${BINARY}: no symbol table read (${status}): ${errors}")
endif()
set(found)
foreach(library IN LISTS libraries)
  if(symbols MATCHES " ${prefix_${library}}[A-Za-z0-9_]*(@[^ \n]*)?\n")
    list(APPEND found ${library})
  endif()
endforeach()

if(DEFINED EXPECT_REFUSED)
  if(NOT EXPECT_REFUSED IN_LIST found)
    message(FATAL_ERROR "${BINARY}: expected to be refused for ${EXPECT_REFUSED}; it refers to: ${found}")
  endif()
  message(STATUS "${BINARY}: refused as it should be for ${EXPECT_REFUSED}")
elseif(NOT found STREQUAL "PNG;zlib")
  message(FATAL_ERROR "${BINARY} does not decode PNG alone: it holds code of ${found} (PNG and zlib wanted)")
else()
  message(STATUS "${BINARY} decodes PNG alone (libpng and zlib linked in; no JPEG, TIFF or WebP library)")
endif()
