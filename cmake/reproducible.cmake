# Builds whose bytes depend on the source alone: the same commit built in
# any directory, at any time, gives the same executable, so a published
# release can be checked against its source.
#
# On by default when SOURCE_DATE_EPOCH is set at configure time (the usual
# signal for a reproducible build; the release scripts set it to the commit
# time), or with -DKIVO_REPRODUCIBLE=ON.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_kivo_reproducible_default ON)
else()
  set(_kivo_reproducible_default OFF)
endif()
option(KIVO_REPRODUCIBLE "Leave no build path or build time in what is built"
       ${_kivo_reproducible_default})

if(KIVO_REPRODUCIBLE)
  # File names in debug information and in __FILE__ are written relative to
  # the source tree. GCC tries the last map first, so the build tree's map
  # goes last: it wins when the build tree sits inside the source tree.
  add_compile_options(
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
  if(WIN32)
    # ld stamps the link time into the PE header unless told not to.
    add_link_options(-Wl,--no-insert-timestamp)
  else()
    # The build ID is a digest of the linked bytes, not a random value.
    add_link_options(-Wl,--build-id=sha1)
  endif()
  # Archives without member dates, owners or modes, whatever the default of
  # the ar in use.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  endforeach()
endif()
