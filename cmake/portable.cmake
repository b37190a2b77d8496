# The portable Linux build (-DKIVO_PORTABLE=ON): kivo is one static
# program, the C library included (glibc's static libraries), with no
# program interpreter and no shared library, so it runs on any Linux kernel
# the C library supports, whatever C library the system has, if any.
# libcurl comes as the static library scripts/linux-libs.sh builds from
# Debian's curl source (HTTP and HTTPS over OpenSSL, zlib, proxies, and
# c-ares as its resolver), and OpenSSL, zlib, libsodium and c-ares as
# Debian's own static libraries (of the target's architecture when cross
# building). scripts/build-release.sh sets KIVO_PORTABLE_CURL_PREFIX.
#
# A static program must not use the C library's name service switch: that
# part of glibc loads the host's own shared modules at run time, which do
# not fit a program linked with another glibc. So no function of it may be
# linked in: host names are resolved by c-ares, which reads /etc/hosts and
# /etc/resolv.conf itself; the home folder comes from HOME; the lookups
# that OpenSSL and c-ares link in code kivo never runs are defined by the
# program itself (cmake/portable_no_nss.cc); and scripts/check-portable.sh
# fails on any part of the name service switch in the program.
#
# Included in place of the system's shared libraries when KIVO_PORTABLE is
# on; provides the same targets (CURL::libcurl, PkgConfig::SODIUM).
set(KIVO_PORTABLE_CURL_PREFIX "" CACHE PATH "Prefix of the static curl for the portable build")
if(NOT EXISTS "${KIVO_PORTABLE_CURL_PREFIX}/lib/libcurl.a")
  message(FATAL_ERROR "KIVO_PORTABLE_CURL_PREFIX must name an installed prefix "
                      "(scripts/linux-libs.sh builds it; scripts/build-release.sh sets it)")
endif()

# Only ever the static archive: a bare -lssl would pick the shared library.
function(kivo_static_library var name)
  find_library(${var} NAMES lib${name}.a REQUIRED NO_CACHE)
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
kivo_static_library(_kivo_ssl ssl)
kivo_static_library(_kivo_crypto crypto)
kivo_static_library(_kivo_z z)
kivo_static_library(_kivo_sodium sodium)
kivo_static_library(_kivo_cares cares)

# kivo (and kivo-docs, which runs at build time, under qemu-user when cross
# building) are linked with -static-pie: static, and still loaded at a
# random address. The test programs of the tree, which run on the build
# machine only, link the same static libraries but the shared C library
# (cpp-httplib, their fake servers' library, is a shared one). The link map
# beside the program names every archive member linked in and the
# reference that pulled it; scripts/check-portable.sh reads it.
#
# On x86-64 the relative relocations are packed (DT_RELR, which the C
# library applies at start-up in a static-pie program): 23,000 relocations,
# mostly libcrypto's and libcurl's tables of function pointers, take 7 KB
# instead of 570 KB, and `kivo version` starts about 0.5 ms sooner. Debian
# 12's aarch64 linker cannot pack them yet. The x86-64 programs also enter
# through cmake/portable_start_x86_64.cc, which has the kernel copy the
# pages those relocations write in one call rather than a fault each
# (`kivo version` about 0.6 ms sooner again).
function(kivo_portable_program target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/portable_no_nss.cc)
  target_link_options(${target} PRIVATE -static-pie "LINKER:-Map=$<TARGET_FILE:${target}>.map")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/portable_start_x86_64.cc)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs"
                        "LINKER:-e,kivo_portable_start")
  endif()
endfunction()

add_library(kivo_static_curl INTERFACE)
target_include_directories(kivo_static_curl SYSTEM INTERFACE ${KIVO_PORTABLE_CURL_PREFIX}/include)
target_compile_definitions(kivo_static_curl INTERFACE CURL_STATICLIB)
target_link_libraries(kivo_static_curl INTERFACE ${KIVO_PORTABLE_CURL_PREFIX}/lib/libcurl.a
  ${_kivo_cares} ${_kivo_ssl} ${_kivo_crypto} ${_kivo_z} Threads::Threads)
add_library(CURL::libcurl ALIAS kivo_static_curl)
# The same static OpenSSL for the code that installs the trusted roots into
# libcurl's TLS contexts.
add_library(kivo_static_ssl INTERFACE)
target_link_libraries(kivo_static_ssl INTERFACE ${_kivo_ssl} ${_kivo_crypto} Threads::Threads)
add_library(OpenSSL::SSL ALIAS kivo_static_ssl)
add_library(OpenSSL::Crypto ALIAS kivo_static_ssl)

add_library(kivo_static_sodium INTERFACE)
target_compile_definitions(kivo_static_sodium INTERFACE SODIUM_STATIC)
target_link_libraries(kivo_static_sodium INTERFACE ${_kivo_sodium} Threads::Threads)
add_library(PkgConfig::SODIUM ALIAS kivo_static_sodium)

# cpp-httplib (the tests' fake services) is still found through pkg-config.
find_package(PkgConfig REQUIRED)

# `cpack` and `cmake --install` take kivo and its documents only, not every
# test program of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
