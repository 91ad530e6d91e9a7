# Installing the library, on Linux and on Windows alike: the library (the
# shared library with its SONAME; or the DLL in bin/ and its MinGW import
# library in lib/), the public header, a CMake package (find_package(Encryption),
# target Encryption::Encryption) and a pkg-config file. Then what each
# platform adds, with its package through CPack (install_linux.cmake,
# install_windows.cmake), and SHA256SUMS beside whatever CPack makes.
include(CMakePackageConfigHelpers)

install(TARGETS Encryption EXPORT EncryptionTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT library
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/encryption.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)

set(CPACK_PACKAGE_NAME encryption)
set(CPACK_PACKAGE_VENDOR "The Encryption developers")
set(CPACK_PACKAGE_CONTACT "The Encryption developers <encryption@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sha256sums.cmake)
# The time the packages carry: SOURCE_DATE_EPOCH as configured, else the
# last commit's, else (a copy of the sources outside git) the time of the top
# CMakeLists.txt, which a copy that keeps times keeps; never the time of
# packaging, which would make every package's bytes new.
set(CPACK_ENCRYPTION_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT CPACK_ENCRYPTION_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE CPACK_ENCRYPTION_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT CPACK_ENCRYPTION_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt CPACK_ENCRYPTION_SOURCE_DATE_EPOCH "%s" UTC)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_dates.cmake)
# The platform's own files and its package's generator; on Windows the
# import library for MSVC, which the CMake package names for MSVC's
# consumers (ENCRYPTION_INSTALLED_MSVC_IMPORT_LIBRARY).
set(ENCRYPTION_INSTALLED_MSVC_IMPORT_LIBRARY "")
if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/install_windows.cmake)
else()
  include(${PROJECT_SOURCE_DIR}/cmake/install_linux.cmake)
endif()

set(ENCRYPTION_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Encryption)
install(EXPORT EncryptionTargets NAMESPACE Encryption:: DESTINATION ${ENCRYPTION_CMAKE_DIR}
        COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/EncryptionConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/EncryptionConfig.cmake
                              INSTALL_DESTINATION ${ENCRYPTION_CMAKE_DIR})
# The version file also refuses a consumer whose pointer size differs (a
# 64-bit program finding the 32-bit DLL's package).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/EncryptionConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
# The version file checks the pointer size only, which a Windows and a Linux
# package of 64 bits share: a consumer for another system is refused too.
# (Written again at each configure, so the lines never pile up.)
file(APPEND ${PROJECT_BINARY_DIR}/EncryptionConfigVersion.cmake "
# Built for ${CMAKE_SYSTEM_NAME}: a consumer for another system cannot link it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL \"${CMAKE_SYSTEM_NAME}\")
  set(PACKAGE_VERSION \"\${PACKAGE_VERSION} (${CMAKE_SYSTEM_NAME})\")
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
")
install(FILES ${PROJECT_BINARY_DIR}/EncryptionConfig.cmake
              ${PROJECT_BINARY_DIR}/EncryptionConfigVersion.cmake
        DESTINATION ${ENCRYPTION_CMAKE_DIR} COMPONENT library)

# The pkg-config file finds the prefix from where it lies, so that an
# installation can be moved, or made with cmake --install --prefix (or
# unpacked from the ZIP anywhere).
file(RELATIVE_PATH ENCRYPTION_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/encryption.pc.in ${PROJECT_BINARY_DIR}/encryption.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/encryption.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

include(CPack)
