# The Windows library, Encryption.dll, for 32-bit or 64-bit Windows (the
# toolchain file chooses): its export table comes from the
# module-definition file alone, and the compiler's runtime is linked in, so
# that the library imports nothing beyond Windows' own libraries.
encryption_write_export_file(PE ${PROJECT_BINARY_DIR}/Encryption.def)
target_sources(Encryption PRIVATE ${PROJECT_BINARY_DIR}/Encryption.def)
target_link_libraries(Encryption PRIVATE shlwapi)
target_link_libraries(encryption_core INTERFACE shlwapi)  # for programs linked with its objects
target_link_libraries(encryption_platform INTERFACE shlwapi)
target_link_options(Encryption PRIVATE -static -static-libgcc -static-libstdc++)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Callers of a 32-bit Windows library keep the stack aligned to 4 bytes
  # only: each function that keeps 16- or 32-byte values in its frame (the AES
  # paths) aligns the stack itself. The 64-bit ABI keeps it aligned to 16.
  target_compile_options(encryption_core PRIVATE -mincoming-stack-boundary=2)
  target_compile_options(encryption_platform PRIVATE -mincoming-stack-boundary=2)
  # The .def names each stdcall function without its underscore (Encrypt@12).
  target_link_options(Encryption PRIVATE -Wl,--enable-stdcall-fixup)
endif()
set_target_properties(Encryption PROPERTIES PREFIX "" OUTPUT_NAME Encryption
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
                      ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
include(${PROJECT_SOURCE_DIR}/cmake/windows_import_libraries.cmake)

# The Windows program that tests the library as its callers load it.
add_executable(dll_test tests/windows/dll_test.cpp)
target_include_directories(dll_test PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
# It finds each export by its export-table name on this machine.
foreach(function Encrypt Decrypt PEncryptFile PDecryptFile)
  encryption_export_name(${function} export)
  string(TOUPPER ${function} upper)
  target_compile_definitions(dll_test PRIVATE ENCRYPTION_${upper}_EXPORT="${export}")
endforeach()
target_compile_definitions(dll_test PRIVATE
                           ENCRYPTION_OBJECT_EXPORT="${ENCRYPTION_EXPORTED_OBJECT_WINDOWS}")
target_link_libraries(dll_test PRIVATE encryption_warnings)
target_link_options(dll_test PRIVATE -static -static-libgcc -static-libstdc++ -municode)
set_target_properties(dll_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(dll_test Encryption)

# The command's Windows side of platform/handle.h, platform/folders.h and
# platform/file_writer.h: names opened relative to their folder's handle
# through ntdll. The command links it, as the test of it does; both add
# platform/secure_wipe.cpp, which the library's objects hold too.
add_library(encryption_windows_files STATIC
  platform/windows/errors.cpp
  platform/windows/file_writer.cpp
  platform/windows/folders.cpp
  platform/windows/handle.cpp
  platform/windows/names.cpp
  platform/windows/nt_files.cpp
  platform/windows/paths.cpp
  platform/windows/utf16.cpp)
target_include_directories(encryption_windows_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(encryption_windows_files PRIVATE encryption_warnings PUBLIC ntdll)
