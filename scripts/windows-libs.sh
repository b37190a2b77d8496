#!/usr/bin/env bash
# Cross-builds the static libraries kivo.exe links (curl with Schannel and
# zlib, libsodium) from Debian's own source packages for x86_64-w64-mingw32.
# Each library goes into its own prefix under ~/.cache/kivo-windows named
# after the package and its version; a prefix that is already complete is
# reused, so a second run only checks versions.
# cpp-httplib, which the tests' fake services run on, is split into its
# header and its implementation, the latter compiled into a static library.
# Prints nothing on stdout but the prefixes, one line each: curl, sodium,
# cpp-httplib.
set -euo pipefail

host=x86_64-w64-mingw32
cache="${KIVO_WINDOWS_CACHE:-$HOME/.cache/kivo-windows}"
mkdir -p "$cache"

tag=windows-libs
# shellcheck source=scripts/debian-source.sh
source "$(dirname "$0")/debian-source.sh"
lock_cache

# TLS from Windows (Schannel).
build_curl() {
  build_curl_with --with-schannel \
    CPPFLAGS="-I/usr/$host/include" LDFLAGS="-L/usr/$host/lib"
}

build_sodium() {
  build_package libsodium libsodium --disable-dependency-tracking
}

# Debian's cpp-httplib header only declares; its code lives in a Linux
# shared library. The source package has the single header with both,
# the implementation between two marker lines: that part becomes
# httplib.cc (its functions no longer inline) and the rest the header.
# Built without OpenSSL or zlib, with the Windows definitions kivo uses.
build_httplib() {
  local version prefix tree
  version="$(source_version cpp-httplib)"
  prefix="$cache/cpp-httplib-$version"
  if [ ! -f "$prefix/.complete" ]; then
    tree="$(fetch_source cpp-httplib "$version")"
    rm -rf "$prefix"
    mkdir -p "$prefix/include" "$prefix/lib" "$tree/split"
    awk -v h="$prefix/include/httplib.h" -v c="$tree/split/httplib.cc" '
      BEGIN { print "#include \"httplib.h\"\nnamespace httplib {" > c }
      index($0, "// ------------------------------------------------------------") == 1 {
        impl = !impl; next
      }
      impl { gsub(/inline /, ""); print > c; next }
      { print > h }
      END { print "} // namespace httplib" > c }' "$tree/httplib.h"
    $host-g++-posix -std=c++17 -O2 -I"$prefix/include" \
      -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 \
      -c "$tree/split/httplib.cc" -o "$tree/split/httplib.o" >&2
    $host-ar rcs "$prefix/lib/libcpp-httplib.a" "$tree/split/httplib.o"
    rm -rf "$(dirname "$tree")"
    touch "$prefix/.complete"
  fi
  echo "$prefix"
}

ensure_source_entries
case "${1:-all}" in
  curl) build_curl ;;
  sodium) build_sodium ;;
  httplib) build_httplib ;;
  all) build_curl; build_sodium; build_httplib ;;
  *) echo "usage: windows-libs.sh [curl|sodium|httplib|all]" >&2; exit 2 ;;
esac
