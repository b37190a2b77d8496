# Dependencies of the Windows build: curl and libsodium cross-built as
# static libraries by scripts/windows-libs.sh, GoogleTest from its Debian
# sources, cpp-httplib's one header. Everything is linked statically, so
# kivo.exe needs no DLL beside the ones Windows has.
set(KIVO_WINDOWS_CURL_PREFIX "" CACHE PATH "Prefix of the static curl for Windows")
set(KIVO_WINDOWS_SODIUM_PREFIX "" CACHE PATH "Prefix of the static libsodium for Windows")
foreach(_p KIVO_WINDOWS_CURL_PREFIX KIVO_WINDOWS_SODIUM_PREFIX)
  if(NOT EXISTS "${${_p}}/lib")
    message(FATAL_ERROR "${_p} must name an installed prefix (scripts/build-windows.sh sets it)")
  endif()
endforeach()

add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

add_library(kivo_curl INTERFACE)
target_include_directories(kivo_curl SYSTEM INTERFACE ${KIVO_WINDOWS_CURL_PREFIX}/include)
target_compile_definitions(kivo_curl INTERFACE CURL_STATICLIB)
target_link_libraries(kivo_curl INTERFACE ${KIVO_WINDOWS_CURL_PREFIX}/lib/libcurl.a
  z ws2_32 crypt32 bcrypt secur32 advapi32 iphlpapi)
add_library(CURL::libcurl ALIAS kivo_curl)

add_library(kivo_sodium INTERFACE)
target_include_directories(kivo_sodium SYSTEM INTERFACE ${KIVO_WINDOWS_SODIUM_PREFIX}/include)
target_compile_definitions(kivo_sodium INTERFACE SODIUM_STATIC)
target_link_libraries(kivo_sodium INTERFACE ${KIVO_WINDOWS_SODIUM_PREFIX}/lib/libsodium.a advapi32)
add_library(PkgConfig::SODIUM ALIAS kivo_sodium)

# The tests see this machine's paths through Wine's drive Z:, which maps /.
set(KIVO_PATH_PREFIX "Z:")

if(KIVO_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()

  # cpp-httplib is one header; only that header is made visible, so the
  # host's other headers stay out of the cross build.
  configure_file(/usr/include/httplib.h ${CMAKE_BINARY_DIR}/httplib/httplib.h COPYONLY)
  add_library(kivo_httplib INTERFACE)
  target_include_directories(kivo_httplib SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/httplib)
  target_link_libraries(kivo_httplib INTERFACE ws2_32)
  add_library(PkgConfig::HTTPLIB ALIAS kivo_httplib)
endif()
