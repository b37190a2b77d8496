# Dependencies of the Windows build: curl and libsodium cross-built as
# static libraries by scripts/windows-libs.sh, GoogleTest from its Debian
# sources, cpp-httplib split by that script into its header and a static
# library. Everything is linked statically, so kivo.exe needs no DLL beside
# the ones Windows has.
set(KIVO_WINDOWS_CURL_PREFIX "" CACHE PATH "Prefix of the static curl for Windows")
set(KIVO_WINDOWS_SODIUM_PREFIX "" CACHE PATH "Prefix of the static libsodium for Windows")
set(KIVO_WINDOWS_HTTPLIB_PREFIX "" CACHE PATH "Prefix of the static cpp-httplib for Windows")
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

  # The fakes of the tests serve HTTP through cpp-httplib.
  if(NOT EXISTS "${KIVO_WINDOWS_HTTPLIB_PREFIX}/lib/libcpp-httplib.a")
    message(FATAL_ERROR "KIVO_WINDOWS_HTTPLIB_PREFIX must name an installed prefix (scripts/build-windows.sh sets it)")
  endif()
  add_library(kivo_httplib INTERFACE)
  target_include_directories(kivo_httplib SYSTEM INTERFACE ${KIVO_WINDOWS_HTTPLIB_PREFIX}/include)
  target_link_libraries(kivo_httplib INTERFACE ${KIVO_WINDOWS_HTTPLIB_PREFIX}/lib/libcpp-httplib.a ws2_32)
  add_library(PkgConfig::HTTPLIB ALIAS kivo_httplib)
endif()
