#!/usr/bin/env bash
# Builds the static libcurl the portable Linux kivo links (HTTP and HTTPS
# over OpenSSL, zlib, the threaded resolver, proxies) from Debian's curl
# source package, into a prefix under ~/.cache/kivo-linux named after the
# version; a prefix that is already complete is reused, so a second run
# only checks the version. OpenSSL, zlib and libsodium come as Debian's own
# static libraries (libssl-dev, zlib1g-dev, libsodium-dev).
# Prints nothing on stdout but the curl prefix.
set -euo pipefail

host=""
cache="${KIVO_LINUX_CACHE:-$HOME/.cache/kivo-linux}"
mkdir -p "$cache"

tag=linux-libs
# shellcheck source=scripts/debian-source.sh
source "$(dirname "$0")/debian-source.sh"

ensure_source_entries
build_curl_with --with-openssl --enable-threaded-resolver --enable-proxy
