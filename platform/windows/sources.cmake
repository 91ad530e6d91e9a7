# The Windows code of the platform layer, by who links it.

# Loading the library at run time: the command's, and export_timing's, with
# the UTF-16 text and full paths it opens the library by.
set(ENCRYPTION_LOADER_SOURCE
  platform/windows/errors.cpp
  platform/windows/library_loader.cpp
  platform/windows/paths.cpp
  platform/windows/utf16.cpp)
# Both the library and the encryption command: the file writes by path, the
# names that Windows keeps for devices, the key settings' reading, and the
# names of the writers' temporaries.
set(ENCRYPTION_SYSTEM_SOURCES
  platform/windows/file_system.cpp
  platform/windows/names.cpp
  platform/windows/settings.cpp
  platform/temporary_name.cpp)
# The library alone: the DLL's entry.
set(ENCRYPTION_LIBRARY_PLATFORM_SOURCES platform/windows/dll_main.cpp)
# The command alone: its folders and file writer (names opened relative to
# their folder's handle, through ntdll), streams and consoles, process and
# console control events, keys and their access lists, and its loading of
# the library.
set(ENCRYPTION_COMMAND_PLATFORM_SOURCES
  platform/windows/access_list.cpp
  platform/windows/file_writer.cpp
  platform/windows/folders.cpp
  platform/windows/handle.cpp
  platform/windows/keys.cpp
  platform/windows/nt_files.cpp
  platform/out_of_memory.cpp
  platform/windows/process.cpp
  platform/windows/streams.cpp
  ${ENCRYPTION_LOADER_SOURCE})
# The system's entry of the command: wmain, which calls ProgramMain.
set(ENCRYPTION_COMMAND_ENTRY_SOURCE platform/windows/entry.cpp)
# The Windows libraries the command's platform code calls into: random
# bytes, and the native file calls.
set(ENCRYPTION_COMMAND_SYSTEM_LIBRARIES bcrypt ntdll)
