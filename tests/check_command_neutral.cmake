# Fails when a file of the command (cli/) reaches past the platform-neutral
# headers of platform/: an include of platform/posix/ or platform/windows/,
# or a conditional of the preprocessor other than an include guard. A
# system's own code belongs in platform/<system>/, added as files.
#
#   cmake -DFOLDER=<the cli folder> -P check_command_neutral.cmake

if(NOT FOLDER)
  message(FATAL_ERROR "FOLDER is not set")
endif()
file(GLOB files LIST_DIRECTORIES false "${FOLDER}/*.h" "${FOLDER}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "no sources in ${FOLDER}")
endif()

set(faults "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines)
  get_filename_component(shown "${file}" NAME)
  set(number 0)
  set(guard "")  # the name of an #ifndef just seen, which the next line must #define
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT guard STREQUAL "")
      if(NOT line MATCHES "^[ \t]*#[ \t]*define[ \t]+${guard}[ \t]*$")
        list(APPEND faults "${shown}:${guardLine}: #ifndef ${guard} is no include guard")
      endif()
      set(guard "")
      continue()
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]platform/(posix|windows)/")
      list(APPEND faults "${shown}:${number}: includes platform/${CMAKE_MATCH_1}/: ${line}")
    elseif(line MATCHES "^[ \t]*#[ \t]*ifndef[ \t]+([A-Za-z0-9_]+_H_)[ \t]*$")
      set(guard "${CMAKE_MATCH_1}")
      set(guardLine ${number})
    elseif(line MATCHES "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|elifdef|elifndef)([ \t(]|$)")
      list(APPEND faults "${shown}:${number}: #${CMAKE_MATCH_1}: ${line}")
    endif()
  endforeach()
  if(NOT guard STREQUAL "")
    list(APPEND faults "${shown}: ends in #ifndef ${guard}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "the command's sources must use platform/*.h alone:\n${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files of the command, none past the platform-neutral headers")
