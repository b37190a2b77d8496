#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking kivo
# need: those of the build and the unit tests always, a group more for each
# option named below.
# Safe to run again: apt-get skips what is already there. Within a run of
# scripts/test.sh, whose deps stage has installed what every stage of the
# run needs (KIVO_PACKAGES_IN_PLACE set), it does nothing, so that the
# scripts a stage runs install nothing of their own.
set -euo pipefail
if [ -n "${KIVO_PACKAGES_IN_PLACE:-}" ]; then exit 0; fi

# Always: the compilers and build tools, the libraries, the test
# frameworks, and the openssl command with which the HTTPS unit tests make
# their certificates; clang-format-14, the formatter scripts/check-format.sh
# pins (Debian 12's). This is all that the unit tier needs.
packages=(
  build-essential cmake ninja-build pkg-config ca-certificates clang-format-14
  libcurl4-openssl-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl
)
# --e2e: the end-to-end tier. Its system tests drive a real headless
# browser and sign with minisign; the install tests load the completions in
# bash, zsh and fish, render the manual page with man and groff, and build
# the Debian package (dpkg-dev); the sandbox test reads kivo's output with
# jq.
# --test: the end-to-end tier, the fuzz targets' clang and its libFuzzer and
# sanitizer runtimes, llvm-19 for the symbolizer that turns a finding's
# addresses into source lines, and what the benchmarks run (curl, jq,
# python3, time).
# --fuzz: clang, its runtimes and llvm-19 alone.
# --windows: the cross toolchain, Wine to run the result, what building
# curl and libsodium from their Debian source packages takes, and Python
# for the HTTPS servers of the Windows certificate tests.
# --browser: scripts/try.sh signs in to kivo-sandbox with the browser.
# --release: the portable Linux build's static OpenSSL, zlib and c-ares
# (libcurl's resolver), what building curl from its Debian source package
# takes, dpkg-dev for the Debian package, what the portable build's
# namespace test runs (unshare, ip, the tests' HTTPS server in Python) and
# hyperfine for the benchmarks.
# --publish: scripts/release.sh signs with minisign, reads the commit time
# with git and asks the Windows program its version under Wine; the update
# test serves the site with Python.
# --arm64: the linux/arm64 release, cross-built: Debian's aarch64 toolchain,
# the arm64 static libraries (the C library among them) as Debian's
# multiarch packages (the machine learns the arm64 architecture first), and
# qemu-user to run the result.
# --bench: what bench/http_bench.sh runs besides kivo: a loopback nginx
# (its light flavour), hyperfine, curl, jq and time.
# --roots: the release test's root file systems: Debian roots made with
# debootstrap, a root whose only C library is musl, a DNS server on
# loopback (dnsmasq) and qemu-user.
# --reproducible: scripts/check-reproducible.sh clones with git and shows a
# difference with diffoscope (its small flavour, enough for executables).
for arg in "$@"; do
  case "$arg" in
    --e2e) packages+=(chromium minisign jq zsh fish groff man-db dpkg-dev) ;;
    --test) packages+=(chromium curl jq python3 time minisign clang-19 libclang-rt-19-dev llvm-19
                       zsh fish groff man-db dpkg-dev) ;;
    --fuzz) packages+=(clang-19 libclang-rt-19-dev llvm-19) ;;
    --bench) packages+=(nginx-light hyperfine curl jq python3 time) ;;
    --browser) packages+=(chromium) ;;
    --release) packages+=(libssl-dev zlib1g-dev libsodium-dev libc-ares-dev dpkg-dev autoconf automake
                          libtool make openssl util-linux iproute2 python3 hyperfine) ;;
    --publish) packages+=(minisign git python3 wine64) ;;
    --roots) packages+=(debootstrap musl dnsmasq-base qemu-user-static openssl ca-certificates
                        util-linux python3) ;;
    --reproducible) packages+=(git diffoscope-minimal) ;;
    --arm64)
      arm64=1
      packages+=(crossbuild-essential-arm64 qemu-user-static libssl-dev:arm64 zlib1g-dev:arm64
                 libsodium-dev:arm64 libc-ares-dev:arm64 libc6-dev:arm64 autoconf automake libtool make) ;;
    --windows)
      packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
                 wine64 dpkg-dev autoconf automake libtool make python3) ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ -n "${arm64:-}" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
