# The POSIX code of the platform layer, by who links it.

# Loading the library at run time: the command's, and export_timing's.
set(ENCRYPTION_LOADER_SOURCE platform/posix/library_loader.cpp)
# Both the library and the encryption command: the file writer and what it
# stands on (the library writes through platform::WriteFile, the command
# through the writer itself) and its temporaries' names, the key settings'
# reading, and the handles.
set(ENCRYPTION_SYSTEM_SOURCES
  platform/posix/file_system.cpp
  platform/posix/file_writer.cpp
  platform/posix/handle.cpp
  platform/posix/read_descriptor.cpp
  platform/posix/settings.cpp
  platform/temporary_name.cpp)
# The library alone: nothing on POSIX systems.
set(ENCRYPTION_LIBRARY_PLATFORM_SOURCES)
# The command alone: its folders, streams, process and keys, and its
# loading of the library.
set(ENCRYPTION_COMMAND_PLATFORM_SOURCES
  platform/posix/folders.cpp
  platform/posix/keys.cpp
  platform/out_of_memory.cpp
  platform/posix/process.cpp
  platform/posix/streams.cpp
  ${ENCRYPTION_LOADER_SOURCE})
# The system's entry of the command, which calls ProgramMain.
set(ENCRYPTION_COMMAND_ENTRY_SOURCE platform/posix/entry.cpp)
