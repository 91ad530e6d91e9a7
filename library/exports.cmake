# The library's exports: the one list that the version script of the shared
# library, the module-definition file of Encryption.dll, the module-definition
# files of its two import libraries and the checks of all of them are made
# from.

# The four functions, each with the bytes that its arguments take on the
# 32-bit stack (NAME@N).
set(ENCRYPTION_EXPORTED_FUNCTIONS Encrypt@12 Decrypt@12 PEncryptFile@8 PDecryptFile@8)
# The library object, and the name under which Windows callers import it (a
# global CEncryptionApp, as MSVC decorates it for x86 and x64 alike).
set(ENCRYPTION_EXPORTED_OBJECT theTamselAesApp)
set(ENCRYPTION_EXPORTED_OBJECT_WINDOWS "?theTamselAesApp@@3VCEncryptionApp@@A")

# How 32-bit Windows names C symbols: with an underscore before each, and a
# stdcall function NAME with N bytes of arguments as _NAME@N, the name in the
# DLL's export table too. The 64-bit ABI has one calling convention and
# leaves C names as they are (Encrypt), in the export table as in objects.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ENCRYPTION_C_SYMBOL_PREFIX _)
  set(ENCRYPTION_STDCALL_DECORATED TRUE)
else()
  set(ENCRYPTION_C_SYMBOL_PREFIX "")
  set(ENCRYPTION_STDCALL_DECORATED FALSE)
endif()

# The names in the shared library's dynamic symbol table, and in the DLL's
# export table with the lines of its .def file; the symbols that a caller's
# compiler makes of the header's functions (the export-table names: _NAME@N,
# or NAME) and of the library object (_theTamselAesApp or theTamselAesApp
# for MinGW, the decorated name for MSVC).
set(ENCRYPTION_ELF_EXPORTS)
set(ENCRYPTION_PE_EXPORTS)
set(ENCRYPTION_PE_FUNCTION_SYMBOLS)
set(ENCRYPTION_MINGW_OBJECT_SYMBOL ${ENCRYPTION_C_SYMBOL_PREFIX}${ENCRYPTION_EXPORTED_OBJECT})
set(ENCRYPTION_DEF_LINES)
# The import libraries bind the names that a caller's compiler gives the
# header's declarations to those export-table names. MinGW's tools name the
# functions as the DLL's own objects do, without the underscore that 32-bit
# symbols take (Encrypt@12, to which they add it), and the object by its C++
# name; MSVC's name both as the export table does. Each .def says it in the
# form its tool reads: dlltool's "NAME == EXPORT" keeps the export-table name
# apart from the symbol, where a plain "EXPORT = NAME" would make the 32-bit
# symbol from the export-table name with one underscore more (__Encrypt@12,
# which no caller asks for).
set(ENCRYPTION_MINGW_IMPORT_LINES)
set(ENCRYPTION_MSVC_IMPORT_LINES)
foreach(function IN LISTS ENCRYPTION_EXPORTED_FUNCTIONS)
  string(REGEX REPLACE "@.*" "" name "${function}")
  if(ENCRYPTION_STDCALL_DECORATED)
    set(unprefixed ${function})
  else()
    set(unprefixed ${name})
  endif()
  set(export ${ENCRYPTION_C_SYMBOL_PREFIX}${unprefixed})
  list(APPEND ENCRYPTION_ELF_EXPORTS ${name})
  list(APPEND ENCRYPTION_PE_EXPORTS ${export})
  list(APPEND ENCRYPTION_PE_FUNCTION_SYMBOLS ${export})
  string(APPEND ENCRYPTION_DEF_LINES "    ${export} = ${unprefixed}\n")
  string(APPEND ENCRYPTION_MINGW_IMPORT_LINES "    ${unprefixed} == ${export}\n")
  string(APPEND ENCRYPTION_MSVC_IMPORT_LINES "    ${export}\n")
endforeach()
list(APPEND ENCRYPTION_ELF_EXPORTS ${ENCRYPTION_EXPORTED_OBJECT})
list(APPEND ENCRYPTION_PE_EXPORTS ${ENCRYPTION_EXPORTED_OBJECT_WINDOWS})
string(APPEND ENCRYPTION_DEF_LINES
       "    ${ENCRYPTION_EXPORTED_OBJECT_WINDOWS} = ${ENCRYPTION_EXPORTED_OBJECT} DATA\n")
string(APPEND ENCRYPTION_MINGW_IMPORT_LINES
       "    ${ENCRYPTION_EXPORTED_OBJECT} DATA == ${ENCRYPTION_EXPORTED_OBJECT_WINDOWS}\n")
string(APPEND ENCRYPTION_MSVC_IMPORT_LINES "    ${ENCRYPTION_EXPORTED_OBJECT_WINDOWS} DATA\n")

# Writes the version script (ELF), the module-definition file of the DLL
# (PE), or that of its import library for MinGW's dlltool (MINGW_IMPORT) or
# for MSVC's tools (MSVC_IMPORT) to |path| when the build files are
# generated (and only when it changes).
function(encryption_write_export_file format path)
  if(format STREQUAL "ELF")
    list(JOIN ENCRYPTION_ELF_EXPORTS ";\n    " names)
    set(text "/* Made by library/exports.cmake: the library's dynamic symbol table. */\n{\n  global:\n    ${names};\n  local:\n    *;\n};\n")
  elseif(format STREQUAL "MINGW_IMPORT")
    set(text "; Made by library/exports.cmake: the import library of Encryption.dll for\n; MinGW's dlltool, each symbol that MinGW compilers make of the header's\n; declarations bound to its name in the export table.\nLIBRARY Encryption.dll\nEXPORTS\n${ENCRYPTION_MINGW_IMPORT_LINES}")
  elseif(format STREQUAL "MSVC_IMPORT")
    set(text "; Made by library/exports.cmake: the import library of Encryption.dll for\n; MSVC's linker, whose symbols are the export-table names.\nLIBRARY Encryption.dll\nEXPORTS\n${ENCRYPTION_MSVC_IMPORT_LINES}")
  else()
    set(text "; Made by library/exports.cmake: the export table of Encryption.dll, the\n; functions under their C names as this machine's ABI has them and the\n; library object under the decorated name that callers import.\nLIBRARY Encryption.dll\nEXPORTS\n${ENCRYPTION_DEF_LINES}")
  endif()
  file(GENERATE OUTPUT ${path} CONTENT "${text}")
endfunction()

# Sets |variable| to the name under which callers on this platform find the
# exported function |function| (Encrypt, ...).
function(encryption_export_name function variable)
  foreach(entry IN LISTS ENCRYPTION_EXPORTED_FUNCTIONS)
    if(entry MATCHES "^${function}@")
      if(ENCRYPTION_STDCALL_DECORATED)
        set(${variable} _${entry} PARENT_SCOPE)
      else()
        set(${variable} ${function} PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${function} is not an export")
endfunction()
