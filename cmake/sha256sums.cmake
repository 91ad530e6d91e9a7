# Run by CPack after it has made its packages (CPACK_POST_BUILD_SCRIPTS),
# which it then copies from its own folder (CPACK_PACKAGE_FILES) into the
# output folder (CPACK_PACKAGE_DIRECTORY): writes SHA256SUMS there, beside
# them, one "HASH  NAME" line per package, as sha256sum -c reads it. Lines for other packages already there (the other
# Windows build's, packaged into the same folder) are kept while their file
# is; those for the packages just made are replaced.
set(sums)
set(made)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  file(SHA256 ${package} hash)
  list(APPEND sums "${hash}  ${name}")
  list(APPEND made ${name})
endforeach()
if(NOT made)
  return()
endif()
set(folder ${CPACK_PACKAGE_DIRECTORY})
set(file ${folder}/SHA256SUMS)
if(EXISTS ${file})
  file(STRINGS ${file} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+  (.+)$")
      set(name ${CMAKE_MATCH_1})
      if(NOT name IN_LIST made AND EXISTS ${folder}/${name})
        list(APPEND sums "${line}")
      endif()
    endif()
  endforeach()
endif()
list(SORT sums)
list(JOIN sums "\n" text)
file(WRITE ${file} "${text}\n")
message(STATUS "SHA256SUMS written in ${folder}")
