# The Windows code of the platform layer, by who links it.

# Loading the library at run time: the command's, and export_timing's.
set(ENCRYPTION_LOADER_SOURCE platform/windows/library_loader.cpp)
# Both the library and (once it is built for Windows) the encryption
# command.
set(ENCRYPTION_SYSTEM_SOURCES
  platform/windows/file_system.cpp
  platform/windows/settings.cpp)
# The library alone: the DLL's entry.
set(ENCRYPTION_LIBRARY_PLATFORM_SOURCES platform/windows/dll_main.cpp)
# The command alone, and its entry: the command is not built for Windows yet.
set(ENCRYPTION_COMMAND_PLATFORM_SOURCES ${ENCRYPTION_LOADER_SOURCE})
set(ENCRYPTION_COMMAND_ENTRY_SOURCE)
