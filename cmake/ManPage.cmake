# Writes a manual page from a program's own --help and --version with
# help2man, run at build time so that the page never drifts from the program.
# For a program with commands (its --help lists them under "commands:"), every
# command's --help becomes a section of its own.
#
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME="one line" -DOUTPUT=page.1
#         [-DINCLUDE=extra.h2m] [-DCOMMANDS=ON] [-DVERSION=V] -P ManPage.cmake

foreach(var HELP2MAN PROGRAM NAME OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(program_name "${PROGRAM}" NAME)
set(includes "")

if(COMMANDS)
  execute_process(COMMAND "${PROGRAM}" --help
    OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program_name} --help failed (${rc})")
  endif()
  # The command names: the first word of each indented line under "commands:".
  string(REGEX MATCH "\ncommands:\n(  [^\n]+\n)+" block "\n${help}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${block}")
  if(NOT names)
    message(FATAL_ERROR "${program_name} --help lists no commands")
  endif()
  set(commands_page "")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    execute_process(
      COMMAND "${HELP2MAN}" --no-info "--name=${name}" "--version-string=${program_name}"
              "--help-option=${name} --help" "${PROGRAM}"
      OUTPUT_VARIABLE page RESULT_VARIABLE rc)
    string(FIND "${page}" ".SH DESCRIPTION\n" at)
    if(NOT rc EQUAL 0 OR at LESS 0)
      message(FATAL_ERROR "help2man could not read '${program_name} ${name} --help'")
    endif()
    math(EXPR at "${at} + 16")
    string(SUBSTRING "${page}" ${at} -1 body)
    string(TOUPPER "${name}" title)
    string(APPEND commands_page "[${title} COMMAND]\n${body}\n")
  endforeach()
  set(commands_file "${OUTPUT}.commands.h2m")
  file(WRITE "${commands_file}" "${commands_page}")
  list(APPEND includes "--include=${commands_file}")
endif()
# The program's own sections after the commands.
if(INCLUDE)
  list(APPEND includes "--include=${INCLUDE}")
endif()

# A script without --version is given its version.
if(VERSION)
  list(APPEND includes "--version-string=${VERSION}")
endif()

execute_process(
  COMMAND "${HELP2MAN}" --no-info "--name=${NAME}" ${includes} "--output=${OUTPUT}.tmp" "${PROGRAM}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "help2man failed for ${program_name}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
