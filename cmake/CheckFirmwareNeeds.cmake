# Reads from an ARM program what it needs of the firmware (the newest C
# library version it refers to, the loader, the oldest kernel, the calling
# convention, the core, its floating-point and SIMD attributes, the
# libraries) and the C library it was built against, and fails on any that
# differs from a table of the README: the one whose second column is headed
# TABLE, by default "The program says" (the shared build's; the static
# program's says "The static program says"). So the tables cannot go stale.
#
#   cmake -DREADELF=readelf -DBINARY=path -DREADME=README.md [-DTABLE=heading]
#         [-DCOMPILER=arm-linux-gnueabi-gcc] [-DSYSROOT=dir] [-DEXPECT_DIFFERENT=ON] -P CheckFirmwareNeeds.cmake
#
# A table is headed `| Needs | ... |`; a row is `| Label | values in
# backticks ... | ... |`, and its backticked values must be what the program
# says, in order (the libraries in any order; for "Built against", one of
# them); what a program does not have at all (a loader, a version reference,
# a library) is `none`. Without COMPILER the "Built against" row is not
# checked. With EXPECT_DIFFERENT the roles turn round: it passes only when
# every row differs from the program (the check's own test, on a table of
# another firmware).
cmake_minimum_required(VERSION 3.16)

function(Readelf option file out)
  execute_process(COMMAND "${READELF}" ${option} --wide "${file}"
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${option} ${file} failed (${status}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The highest x.y of the "Name: GLIBC_x.y" lines of readelf's TEXT.
function(NewestGlibc text out)
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" names "${text}")
  set(newest "")
  foreach(name IN LISTS names)
    string(REGEX REPLACE ".*GLIBC_" "" version "${name}")
    if(newest STREQUAL "" OR version VERSION_GREATER newest)
      set(newest "${version}")
    endif()
  endforeach()
  set(${out} "${newest}" PARENT_SCOPE)
endfunction()

# The facts of a row: the group GROUP of every match of REGEX in what
# readelf OPTION shows, or `none` when nothing matches.
function(Facts key option regex group)
  Readelf(${option} "${BINARY}" text)
  string(REGEX MATCHALL "${regex}" matches "${text}")
  set(values)
  foreach(match IN LISTS matches)
    string(REGEX REPLACE "${regex}" "\\${group}" value "${match}")
    list(APPEND values "${value}")
  endforeach()
  if(NOT values)
    set(values none)
  endif()
  set(said_${key} "${values}" PARENT_SCOPE)
endfunction()

# What the program says, one variable per row label.
Readelf(--version-info "${BINARY}" versions)
string(REGEX REPLACE ".*Version needs section" "" needs "${versions}")
NewestGlibc("${needs}" newest)
set(said_C_library none)
if(newest)
  set(said_C_library "GLIBC_${newest}")
endif()
Facts(Loader --program-headers "program interpreter: ([^]\n]*)\\]" 1)
Facts(Kernel --notes "OS: Linux, ABI: ([0-9.]+)" 1)
Facts(Calls --file-header "Flags: +0x[0-9a-f]+, ([^\n]*)" 1)
Facts(Core --arch-specific "Tag_CPU_arch: ([^\n]*)" 1)
# The floating-point unit and SIMD extension the code needs, if any, and
# the libraries it needs.
Facts(Floating_point --arch-specific "Tag_(FP|Advanced_SIMD|MVE)_arch: ([^\n]*)" 2)
Facts(Libraries --dynamic "\\(NEEDED\\)[^\n]*\\[([^]\n]*)\\]" 1)
list(SORT said_Libraries)
set(labels "C library" Loader Kernel Calls Core "Floating point" Libraries)

# The C library the linker used: the compiler's own, or the root's.
if(DEFINED COMPILER)
  set(sysrootOption)
  if(SYSROOT)
    set(sysrootOption "--sysroot=${SYSROOT}")
  endif()
  execute_process(COMMAND "${COMPILER}" ${sysrootOption} -print-file-name=libc.so.6
    OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${libc}" OR NOT EXISTS "${libc}")
    message(FATAL_ERROR "${COMPILER} names no libc.so.6 (said '${libc}')")
  endif()
  Readelf(--version-info "${libc}" libcVersions)
  string(REGEX REPLACE "Version needs section.*" "" definitions "${libcVersions}")
  NewestGlibc("${definitions}" builtAgainst)
  set(said_Built_against "${builtAgainst}")
  list(APPEND labels "Built against")
endif()

# The rows of the chosen table: the lines from its heading on that begin
# with "|".
file(READ "${README}" text)
if(NOT DEFINED TABLE)
  set(TABLE "The program says")
endif()
set(heading " *${TABLE} *")
string(REGEX MATCH "(^|\n)\\| *Needs *\\|${heading}\\|[^\n]*\n(\\|[^\n]*\n)*" table "${text}")
string(REGEX MATCHALL "\n\\|[^\n]*" rows "${table}")
list(TRANSFORM rows STRIP)
if(NOT rows)
  message(FATAL_ERROR "${README} has no table headed '| Needs | ${TABLE} |'")
endif()

# What the README states: the backticked values of each row's second cell.
set(different)
foreach(label IN LISTS labels)
  string(REPLACE " " "_" key "${label}")
  if("${said_${key}}" STREQUAL "")
    message(FATAL_ERROR "${BINARY}: readelf shows nothing for '${label}'")
  endif()
  set(stated)
  set(found FALSE)
  foreach(row IN LISTS rows)
    if(row MATCHES "^\\| *${label} *\\|([^|]*)\\|")
      set(found TRUE)
      string(REGEX MATCHALL "`[^`]+`" quoted "${CMAKE_MATCH_1}")
      foreach(value IN LISTS quoted)
        string(REPLACE "`" "" value "${value}")
        list(APPEND stated "${value}")
      endforeach()
    endif()
  endforeach()
  if(NOT found OR NOT stated)
    message(FATAL_ERROR "${README} has no row '| ${label} | `...` |'")
  endif()
  if(label STREQUAL "Libraries")
    list(SORT stated)
  endif()
  # The compiler's own C library depends on the machine that builds (one
  # value per Debian release the README names): the program's is one of them.
  if(label STREQUAL "Built against" AND "${said_${key}}" IN_LIST stated)
    set(stated "${said_${key}}")
  endif()
  if(NOT stated STREQUAL said_${key})
    list(JOIN stated ", " statedText)
    list(JOIN said_${key} ", " saidText)
    list(APPEND different "${label}: the README states '${statedText}', the program says '${saidText}'")
  endif()
endforeach()

list(LENGTH labels rowCount)
list(LENGTH different differentCount)
if(EXPECT_DIFFERENT)
  if(NOT differentCount EQUAL rowCount)
    string(REPLACE ";" "\n  " lines "${different}")
    message(FATAL_ERROR "expected every row of ${README} to differ from ${BINARY}; only these did:\n  ${lines}")
  endif()
  message(STATUS "${BINARY}: every row of ${README} refused, as it should be")
elseif(different)
  string(REPLACE ";" "\n  " lines "${different}")
  message(FATAL_ERROR "${BINARY} no longer needs what the README says:\n  ${lines}")
else()
  list(JOIN labels ", " checked)
  message(STATUS "${BINARY} needs what the README says (${checked})")
endif()
