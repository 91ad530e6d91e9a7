# Installing: the shared library with its SONAME, the public header, the tool,
# its manual page and its bash completion, the licence; a CMake package
# (find_package(Encryption), target Encryption::Encryption) and a pkg-config
# file; and a Debian package of it all through CPack.
include(CMakePackageConfigHelpers)

install(TARGETS Encryption EXPORT EncryptionTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/encryption.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
# The command linked with its installed run path (the one of the build tree
# has none to edit: see CMakeLists.txt).
install(TARGETS encryption_cli_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# Manual pages are installed compressed, as Debian has them.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/encryption.1.gz
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/encryption.1 >
                           ${PROJECT_BINARY_DIR}/encryption.1.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/man/encryption.1 VERBATIM)
add_custom_target(encryption_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/encryption.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/encryption.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
# Its bash completion, where bash-completion looks for it by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/cli/encryption.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME encryption
        COMPONENT tool)

# The licence, where Debian keeps a package's: /usr/share/doc/PACKAGE/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/encryption
        RENAME copyright COMPONENT library)

set(ENCRYPTION_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Encryption)
install(EXPORT EncryptionTargets NAMESPACE Encryption:: DESTINATION ${ENCRYPTION_CMAKE_DIR}
        COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/EncryptionConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/EncryptionConfig.cmake
                              INSTALL_DESTINATION ${ENCRYPTION_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/EncryptionConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/EncryptionConfig.cmake
              ${PROJECT_BINARY_DIR}/EncryptionConfigVersion.cmake
        DESTINATION ${ENCRYPTION_CMAKE_DIR} COMPONENT library)

# The pkg-config file finds the prefix from where it lies, so that an
# installation can be moved, or made with cmake --install --prefix.
file(RELATIVE_PATH ENCRYPTION_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/encryption.pc.in ${PROJECT_BINARY_DIR}/encryption.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/encryption.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

set(CPACK_PACKAGE_NAME encryption)
set(CPACK_PACKAGE_VENDOR "The Encryption developers")
set(CPACK_PACKAGE_CONTACT "The Encryption developers <encryption@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the dependencies, from what the binaries link
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
