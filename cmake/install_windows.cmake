# What the Windows installation adds to the library's (install.cmake): the
# import library for MSVC beside MinGW's, the licence and the README at the
# top; and a ZIP of it all, named after the version and CPack's name for the
# machine (encryption-1.0.0-win32.zip, encryption-1.0.0-win64.zip). The
# encryption command goes into bin/ beside the DLL, where it loads it from.
install(TARGETS encryption_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${ENCRYPTION_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT library)
get_filename_component(ENCRYPTION_MSVC_IMPORT_LIBRARY_NAME ${ENCRYPTION_MSVC_IMPORT_LIBRARY} NAME)
set(ENCRYPTION_INSTALLED_MSVC_IMPORT_LIBRARY ${CMAKE_INSTALL_LIBDIR}/${ENCRYPTION_MSVC_IMPORT_LIBRARY_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION .
        COMPONENT library)

set(CPACK_GENERATOR ZIP)
