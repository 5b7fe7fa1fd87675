# Stages the firmware image of a build as a release does (DESTDIR, --strip)
# into a fresh folder and checks it: exactly the program and its two
# pictures, the pictures beside the program in imgtouch/ and equal to the
# repository's (the card CARD of imgtouch/ as comment.png), the program
# stripped and needing no more than the firmware carries.
#
#   cmake -DBUILD=dir -DSOURCE=dir -DPREFIX=/usr/zarn/touchtest -DREADELF=readelf [-DCARD=comment-ko.png]
#     -P CheckFirmwareImage.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT CARD)
  set(CARD comment.png)
endif()
string(RANDOM LENGTH 8 tag)
set(stage "${BUILD}/firmware-check-${tag}")
file(REMOVE_RECURSE "${stage}")
set(ENV{DESTDIR} "${stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --strip
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${log}")
endif()

set(folder "${stage}${PREFIX}")
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT staged)
string(REGEX REPLACE "^/" "" relative "${PREFIX}")
set(expected "${relative}/imgtouch/body.png" "${relative}/imgtouch/comment.png" "${relative}/touchtest")
if(NOT staged STREQUAL expected)
  message(FATAL_ERROR "staged files: ${staged}\nexpected:     ${expected}")
endif()

foreach(pair body.png:body.png comment.png:${CARD})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 picture)
  list(GET pair 1 original)
  file(SHA256 "${folder}/imgtouch/${picture}" got)
  file(SHA256 "${SOURCE}/imgtouch/${original}" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "imgtouch/${picture} differs from the repository's imgtouch/${original}")
  endif()
endforeach()

execute_process(COMMAND "${READELF}" --sections --wide "${folder}/touchtest"
  RESULT_VARIABLE status OUTPUT_VARIABLE sections)
if(NOT status EQUAL 0 OR sections MATCHES "\\.symtab|\\.debug_")
  message(FATAL_ERROR "${folder}/touchtest is not stripped:\n${sections}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -DREADELF=${READELF} -DBINARY=${folder}/touchtest
  -P "${CMAKE_CURRENT_LIST_DIR}/CheckNeeded.cmake" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the staged program needs more than the firmware carries")
endif()

file(SIZE "${folder}/touchtest" size)
message(STATUS "staged ${staged}; touchtest is ${size} bytes")
file(REMOVE_RECURSE "${stage}")
