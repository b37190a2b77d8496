# Read by cpack once per generator: the Debian package installs into /usr,
# the tarball unpacks to one folder holding bin/ and share/.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_KIVO_ARCHIVE_NAME}")
endif()
