# Fails unless the exported names of LIBRARY are exactly EXPECTED: the
# defined dynamic symbols of a shared library (FORMAT ELF, TOOL nm), or the
# export table of a DLL (FORMAT PE, TOOL objdump).
if(FORMAT STREQUAL "ELF")
  execute_process(COMMAND ${TOOL} -D --defined-only --format=posix ${LIBRARY}
                  OUTPUT_VARIABLE table RESULT_VARIABLE status)
else()
  execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  # Only the lines of the name table: "[   0] name".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([^\n]+\n)*" table "${table}")
  string(REGEX REPLACE "\\[Ordinal/Name Pointer\\] Table[^\n]*\n" "" table "${table}")
  string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] " "" table "${table}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
list(SORT EXPECTED)
if(NOT names STREQUAL EXPECTED)
  message(FATAL_ERROR "exported names are [${names}], expected [${EXPECTED}]")
endif()
message(STATUS "exports: ${names}")
