# What the Linux installation adds to the library's (install.cmake): the
# tool, its manual page and its completions for bash, zsh and fish, the
# licence; and a Debian package of it all.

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
# Zsh's, as the function _encryption in the folder of $fpath for what is
# installed beside zsh (Debian's zsh looks in zsh/vendor-completions
# instead, which the cache variable can name); and fish's, where fish looks
# for the completions that packages bring.
set(ENCRYPTION_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions CACHE STRING
    "Where the zsh completion is installed, under the prefix")
install(FILES ${PROJECT_SOURCE_DIR}/cli/encryption.zsh DESTINATION ${ENCRYPTION_ZSH_COMPLETION_DIR}
        RENAME _encryption COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/cli/encryption.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT tool)

# The licence, where Debian keeps a package's: /usr/share/doc/PACKAGE/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/encryption
        RENAME copyright COMPONENT library)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the dependencies, from what the binaries link
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
