# The import libraries of Encryption.dll, both made from library/exports.cmake,
# so that a program linked the usual way binds the header's declarations to
# the export table as it stands (_Encrypt@12, ... on 32-bit Windows, Encrypt,
# ... on 64-bit; ?theTamselAesApp@@3VCEncryptionApp@@A on both):
#   libEncryption.dll.a  for MinGW, by the toolchain's dlltool
#   Encryption.lib       for MSVC's linker, in the short import format that
#                        MSVC's own tools write, by lld-link
# The machine is named here alone, for each tool that writes or links for it
# (the tests' programs for MSVC's ABI too).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ENCRYPTION_IMPORT_MACHINE_DLLTOOL i386)
  set(ENCRYPTION_IMPORT_MACHINE_MSVC x86)
  set(ENCRYPTION_MSVC_TARGET i686-pc-windows-msvc)
else()
  set(ENCRYPTION_IMPORT_MACHINE_DLLTOOL i386:x86-64)
  set(ENCRYPTION_IMPORT_MACHINE_MSVC x64)
  set(ENCRYPTION_MSVC_TARGET x86_64-pc-windows-msvc)
endif()

# LLVM's linker for MSVC from version 17 on, which writes the archive's
# second linker member, MSVC's index of the symbols, as MSVC's tools do
# (Debian's lld-19; scripts/setup.sh installs it).
find_program(ENCRYPTION_LLD_LINK NAMES lld-link-19 lld-link REQUIRED
             DOC "lld-link, version 17 or later")
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "no dlltool for ${CMAKE_SYSTEM_PROCESSOR}: MinGW-w64's binutils make the import library")
endif()

# MinGW: the linker writes an import library beside the DLL, but from the
# DLL's own module-definition file, where each 32-bit export-table name gets
# one more underscore (__Encrypt@12, imported by no caller). So each link is
# followed by dlltool writing the right one over it: the target's linker
# file (what target_link_libraries(... Encryption) links with, in this build
# and once installed) is then the import library that callers need.
set(ENCRYPTION_MINGW_IMPORT_DEF ${PROJECT_BINARY_DIR}/Encryption-mingw-import.def)
encryption_write_export_file(MINGW_IMPORT ${ENCRYPTION_MINGW_IMPORT_DEF})
set_target_properties(Encryption PROPERTIES IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a
                      LINK_DEPENDS ${ENCRYPTION_MINGW_IMPORT_DEF})
# dlltool keeps its temporary files in the folder it runs in.
set(ENCRYPTION_DLLTOOL_FOLDER ${PROJECT_BINARY_DIR}/CMakeFiles/dlltool)
file(MAKE_DIRECTORY ${ENCRYPTION_DLLTOOL_FOLDER})
# It names its own symbols after the output path, so it is given the bare
# file name there, and the file moved into place.
add_custom_command(TARGET Encryption POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E remove -f $<TARGET_LINKER_FILE_NAME:Encryption>
  COMMAND ${CMAKE_DLLTOOL} -m ${ENCRYPTION_IMPORT_MACHINE_DLLTOOL} -d ${ENCRYPTION_MINGW_IMPORT_DEF}
          -l $<TARGET_LINKER_FILE_NAME:Encryption>
  COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_LINKER_FILE_NAME:Encryption>
          $<TARGET_LINKER_FILE:Encryption>
  WORKING_DIRECTORY ${ENCRYPTION_DLLTOOL_FOLDER}
  COMMENT "Writing the MinGW import library $<TARGET_LINKER_FILE_NAME:Encryption>" VERBATIM)

# MSVC: lld-link given a module-definition file and no object writes the
# import library alone, with MSVC's reading of the file (a decorated name is
# the symbol and the export-table name both).
set(ENCRYPTION_MSVC_IMPORT_DEF ${PROJECT_BINARY_DIR}/Encryption-msvc-import.def)
set(ENCRYPTION_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/Encryption.lib)
encryption_write_export_file(MSVC_IMPORT ${ENCRYPTION_MSVC_IMPORT_DEF})
add_custom_command(OUTPUT ${ENCRYPTION_MSVC_IMPORT_LIBRARY}
  COMMAND ${ENCRYPTION_LLD_LINK} /nologo /machine:${ENCRYPTION_IMPORT_MACHINE_MSVC}
          /def:${ENCRYPTION_MSVC_IMPORT_DEF} /implib:${ENCRYPTION_MSVC_IMPORT_LIBRARY}
  DEPENDS ${ENCRYPTION_MSVC_IMPORT_DEF}
  COMMENT "Writing the MSVC import library Encryption.lib" VERBATIM)
add_custom_target(encryption_msvc_import_library ALL DEPENDS ${ENCRYPTION_MSVC_IMPORT_LIBRARY})
