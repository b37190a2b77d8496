#!/usr/bin/env bash
# Builds the static libcurl the portable Linux kivo links (HTTP and HTTPS
# over OpenSSL, zlib, proxies, c-ares as the resolver) from Debian's curl
# source package, for one architecture:
#   bash scripts/linux-libs.sh [amd64|arm64]
# amd64 (this machine, the default) goes into ~/.cache/kivo-linux, arm64
# (cross-built with Debian's aarch64 toolchain, scripts/install-deps.sh
# --arm64) into ~/.cache/kivo-linux-arm64, each in a prefix named after
# the version; a prefix that is already complete is reused, so a second run
# only checks the version. OpenSSL, zlib, c-ares and libsodium come as
# Debian's own static libraries of that architecture (libssl-dev,
# zlib1g-dev, libc-ares-dev, libsodium-dev).
#
# The program that links it is static, the C library included, so libcurl
# must not reach the C library's name service switch: c-ares resolves host
# names (from /etc/hosts and /etc/resolv.conf), which also leaves out
# curl's own getaddrinfo wrapper, and the .netrc reader, which looks the
# user up in the password database, is left out. OpenSSL is started
# without its configuration file, so a system's openssl.cnf (and the
# modules it may name) never reaches the program.
# Prints nothing on stdout but the curl prefix.
set -euo pipefail

case "${1:-amd64}" in
  amd64) host="" cache="${KIVO_LINUX_CACHE:-$HOME/.cache/kivo-linux}" ;;
  arm64) host=aarch64-linux-gnu cache="${KIVO_LINUX_ARM64_CACHE:-$HOME/.cache/kivo-linux-arm64}"
         # configure's pkg-config looks at the arm64 packages' files only.
         export PKG_CONFIG_LIBDIR="/usr/lib/$host/pkgconfig:/usr/share/pkgconfig" ;;
  *) echo "usage: bash scripts/linux-libs.sh [amd64|arm64]" >&2; exit 2 ;;
esac
mkdir -p "$cache"

tag=linux-libs
# shellcheck source=scripts/debian-source.sh
source "$(dirname "$0")/debian-source.sh"
lock_cache

ensure_source_entries
curl_name=curl-ares build_curl_with --with-openssl --enable-ares --disable-netrc \
  --disable-openssl-auto-load-config --enable-proxy
