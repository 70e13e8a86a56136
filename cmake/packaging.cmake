# packaging.cmake -- what `cmake --install` puts where, and the packages CPack makes of it
# Native: kolvar, its manual page, its bash completion and its documents in
# the standard places, and a .deb of them. Windows: kolv32.exe, kolvar.exe
# with the README and the licence under share/kolv32/, and a zip of them.
include(GNUInstallDirs)

# The version kolvar --version gives, read from the one place that holds it.
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/kolvar/kolvar_command_line.h kolv_version_line
     REGEX "^#define KOLVAR_VERSION ")
string(REGEX REPLACE "^#define KOLVAR_VERSION \"([0-9.]+)\".*" "\\1" KOLV_VERSION
       "${kolv_version_line}")

set(CPACK_PACKAGE_VERSION ${KOLV_VERSION}.0)
set(CPACK_PACKAGE_VENDOR "the kolv32 developers")
set(CPACK_PACKAGE_CONTACT "the kolv32 developers <kolv32@example.org>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS kolv32 kolvar RUNTIME DESTINATION share/kolv32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION share/kolv32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME kolv32)
  set(CPACK_PACKAGE_FILE_NAME kolv32-${CPACK_PACKAGE_VERSION}-windows-x86_64)
else()
  install(TARGETS kolvar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian wants manual pages and changelogs compressed, without a time
  # stamp in the gzip header (-n), so that a rebuild gives the same bytes.
  set(kolv_man_gz ${CMAKE_BINARY_DIR}/packaging/kolvar.1.gz)
  set(kolv_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${kolv_man_gz} ${kolv_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/kolvar.1 > ${kolv_man_gz}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/cmake/packaging/changelog > ${kolv_changelog_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/kolvar.1 ${PROJECT_SOURCE_DIR}/cmake/packaging/changelog
    VERBATIM)
  add_custom_target(kolvar_documents ALL DEPENDS ${kolv_man_gz} ${kolv_changelog_gz})
  install(FILES ${kolv_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/kolvar
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/packaging/copyright
                ${kolv_changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kolvar)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kolvar)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "read, write and check KOLVAR containers and messages from scripts")
  # CPack puts the summary above it as the synopsis.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "kolvar encrypts files into KOLVAR containers and decrypts them back,\n"
      "checks containers without changing them, writes plain bytes to a pipe\n"
      "instead of a file, and keeps the password database and the message\n"
      "texts of the KOLVAR Desktop program.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The shared libraries kolvar links, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
