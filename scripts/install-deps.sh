#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking kivo needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
)
# The login tests drive a real browser; the update tests sign with minisign;
# the benchmarks compare against curl and jq; the install tests load the
# completions in bash, zsh and fish, render the manual page with man and
# groff, and build the Debian package (dpkg-dev).
# scripts/try.sh signs in to kivo-sandbox with the browser (--browser).
if [ "${1:-}" = "--test" ]; then
  packages+=(chromium curl jq python3 time minisign zsh fish groff man-db dpkg-dev)
elif [ "${1:-}" = "--browser" ]; then
  packages+=(chromium)
fi
# The fuzz targets need clang and its libFuzzer and sanitizer runtimes; the
# test run fuzzes too.
if [ "${1:-}" = "--fuzz" ] || [ "${1:-}" = "--test" ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
