# Read by cpack once per generator: the Debian package installs into /usr,
# the tarball unpacks to one folder holding bin/ and share/.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
