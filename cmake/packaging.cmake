# Installing (any --prefix, DESTDIR) and packaging of the POSIX build: kivo,
# its manual page and its completions where man, bash-completion, zsh and
# fish look; `cpack` makes the Debian package and the tarball. Included by
# the top-level CMakeLists.txt after the kivo_docs target, whose files
# (KIVO_DOCS_DIR) it installs.
include(GNUInstallDirs)
install(TARGETS kivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KIVO_DOCS_DIR}/kivo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KIVO_DOCS_DIR}/kivo.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME kivo)
install(FILES ${KIVO_DOCS_DIR}/_kivo DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
install(FILES ${KIVO_DOCS_DIR}/kivo.fish DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VERSION ${KIVO_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kivo company-spending data at the terminal, as JSON")
set(CPACK_PACKAGE_DESCRIPTION "kivo reads cards, expenses, wallets and accounting data of the Kivo service with the session of its web application (kivo login signs in through Chrome or Chromium) and prints each reply as JSON.")
set(CPACK_PACKAGE_CONTACT "kivo developers <kivo@localhost>")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The roots kivo verifies servers with come from ca-certificates.
if(KIVO_PORTABLE)
  # The portable program is static: it needs no library at all.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
else()
  # dpkg-shlibdeps declares the shared libraries kivo links (libc6, libcurl4,
  # libsodium23, libstdc++6, ...) with the versions this build needs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium | google-chrome-stable")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, jq")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package's architecture is the target's, not the build machine's (a
# cross build): the processor word of `kivo version`, which is Debian's own
# name for amd64 and arm64.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KIVO_ARCH})
set(CPACK_KIVO_ARCHIVE_NAME "kivo_${KIVO_VERSION}_${KIVO_OS}_${KIVO_ARCH}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_options.cmake)
include(CPack)
