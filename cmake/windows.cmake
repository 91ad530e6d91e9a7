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

# The encryption command, encryption.exe, 32-bit or 64-bit as the DLL is: the
# C and C++ runtimes linked in, so that it imports Windows' own libraries
# alone (scripts/windows.sh checks), and the arguments taken as UTF-16
# (wmain). It loads Encryption.dll at run time by its full path, from its
# own folder: beside it in the build tree and in the ZIP's bin/.
add_executable(encryption_cli ${ENCRYPTION_COMMAND_SOURCES} ${ENCRYPTION_COMMAND_ENTRY_SOURCE})
target_include_directories(encryption_cli PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(encryption_cli PRIVATE ENCRYPTION_VERSION="${PROJECT_VERSION}"
  ENCRYPTION_LIBRARY_FILE="$<TARGET_FILE_NAME:Encryption>"
  ENCRYPTION_LIBRARY_FOLDER_FROM_PROGRAM=""
  ENCRYPTION_ENCRYPT_EXPORT="${ENCRYPTION_ENCRYPT_EXPORT}"
  ENCRYPTION_DECRYPT_EXPORT="${ENCRYPTION_DECRYPT_EXPORT}")
target_link_libraries(encryption_cli PRIVATE encryption_platform encryption_command_platform
                      encryption_warnings ${ENCRYPTION_COMMAND_SYSTEM_LIBRARIES})
target_link_options(encryption_cli PRIVATE -static -static-libgcc -static-libstdc++ -municode)
set_target_properties(encryption_cli PROPERTIES OUTPUT_NAME encryption
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(encryption_cli Encryption)
# export_timing's loader tells the errors of the native file calls.
target_link_libraries(export_timing PRIVATE ntdll)
