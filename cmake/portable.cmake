# The portable Linux build (-DKIVO_PORTABLE=ON): kivo needs nothing of the
# machine but the C library. libstdc++ and libgcc are linked statically,
# libcurl comes as the static library scripts/linux-libs.sh builds from
# Debian's curl source (HTTP and HTTPS over OpenSSL, zlib, the threaded
# resolver, proxies), and OpenSSL, zlib and libsodium as Debian's own
# static libraries. scripts/build-release.sh sets KIVO_PORTABLE_CURL_PREFIX.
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

add_link_options(-static-libstdc++ -static-libgcc)
# libstdc++'s floating-point from_chars sets the rounding mode through
# libm: that comes from glibc's static libm, pulled in before the driver's
# own -lm, which --as-needed then leaves out of the dynamic section.
file(GLOB _kivo_m /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libm-[0-9]*.a)
if(NOT _kivo_m)
  message(FATAL_ERROR "no static libm of the C library (libc6-dev)")
endif()
add_link_options(-Wl,--as-needed -Wl,--undefined=fegetround -Wl,--undefined=fesetround)
# Functions of glibc 2.35 and 2.36 that GCC 12's static runtime would ask
# for, defined on what glibc 2.34 has (see the file). Every program of the
# tree links them, the test programs as the program itself.
add_library(kivo_portable_compat OBJECT ${CMAKE_SOURCE_DIR}/cmake/portable_compat.cc)
link_libraries(kivo_portable_compat ${_kivo_m})

add_library(kivo_static_curl INTERFACE)
target_include_directories(kivo_static_curl SYSTEM INTERFACE ${KIVO_PORTABLE_CURL_PREFIX}/include)
target_compile_definitions(kivo_static_curl INTERFACE CURL_STATICLIB)
target_link_libraries(kivo_static_curl INTERFACE ${KIVO_PORTABLE_CURL_PREFIX}/lib/libcurl.a
  ${_kivo_ssl} ${_kivo_crypto} ${_kivo_z} Threads::Threads)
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

# The oldest C library the binary runs with (the highest GLIBC_ version it
# references: __libc_start_main and the pthread functions of glibc 2.34);
# scripts/check-portable.sh fails when the binary asks for more, and the
# Debian package depends on it (cmake/packaging.cmake).
set(KIVO_PORTABLE_MIN_GLIBC "2.34")
