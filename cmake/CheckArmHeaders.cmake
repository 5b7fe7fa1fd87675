# Reads the compiler's dependency output of a cross build (the .o.d file
# beside each object) and fails on any header that is neither the ARM root's,
# the compiler's own (its C library's and C++ headers, the folders it
# searches when given that root) nor the project's: a header of this
# machine, such as /usr/include/SDL/SDL.h, would build the ARM program
# against the host's SDL instead of the root's.
#
#   cmake -DBUILD=dir -DSOURCE=dir -DCOMPILER=arm-linux-gnueabi-g++ -DSYSROOT=dir
#         [-DEXPECT_REFUSED=path] -P CheckArmHeaders.cmake
#
# With EXPECT_REFUSED the roles turn round: it passes only when that header
# is among those refused (the check's own test, on a dependency file made
# for it).
cmake_minimum_required(VERSION 3.16)

foreach(name BUILD SOURCE COMPILER SYSROOT)
  if(NOT ${name})
    message(FATAL_ERROR "CheckArmHeaders: -D${name}= is required")
  endif()
endforeach()

function(Normal path base out)
  get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${base}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The compiler's own folders: its search list with the root as its sysroot.
execute_process(COMMAND "${COMPILER}" "--sysroot=${SYSROOT}" -v -E -x c++ /dev/null
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMPILER} --sysroot=${SYSROOT} -v -E failed (${status}): ${said}")
endif()
string(REGEX REPLACE ".*search starts here:\n" "" said "${said}")
string(REGEX REPLACE "End of search list.*" "" said "${said}")
string(REGEX MATCHALL "[^ \n]+" searched "${said}")
set(allowed)
foreach(folder "${SYSROOT}" "${SOURCE}" "${BUILD}" ${searched})
  Normal("${folder}" / folder)
  list(APPEND allowed "${folder}/")
endforeach()

file(GLOB_RECURSE depfiles "${BUILD}/*.o.d")
if(NOT depfiles)
  message(FATAL_ERROR "${BUILD}: no dependency files (*.o.d) to read; build it first, with a Makefile generator")
endif()
set(refused)
set(shown)
foreach(depfile IN LISTS depfiles)
  # The compiler ran in the folder that holds CMakeFiles/.
  string(REGEX REPLACE "/CMakeFiles/.*" "" ranIn "${depfile}")
  file(READ "${depfile}" text)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX MATCHALL "[^ \t\n]+" words "${text}")
  foreach(word IN LISTS words)
    if(word MATCHES ":$")
      continue()  # what the rule makes
    endif()
    Normal("${word}" "${ranIn}" header)
    set(known FALSE)
    foreach(folder IN LISTS allowed)
      string(FIND "${header}" "${folder}" at)
      if(at EQUAL 0)
        set(known TRUE)
        break()
      endif()
    endforeach()
    if(NOT known AND NOT "${header}" IN_LIST refused)
      file(RELATIVE_PATH object "${BUILD}" "${depfile}")
      list(APPEND refused "${header}")
      list(APPEND shown "${header} (first in ${object})")
    endif()
  endforeach()
endforeach()

if(DEFINED EXPECT_REFUSED)
  if(NOT "${EXPECT_REFUSED}" IN_LIST refused)
    message(FATAL_ERROR "${EXPECT_REFUSED} was not refused, though it is not a header of ${SYSROOT}")
  endif()
  message(STATUS "${EXPECT_REFUSED} refused, as it should be")
elseif(refused)
  list(LENGTH refused count)
  list(SUBLIST shown 0 10 shown)
  string(REPLACE ";" "\n  " lines "${shown}")
  message(FATAL_ERROR "${count} headers read from outside the ARM root ${SYSROOT} and the compiler's own folders:\n  ${lines}")
else()
  list(LENGTH depfiles count)
  message(STATUS "${count} objects read headers of the ARM root, the compiler and the project only")
endif()
