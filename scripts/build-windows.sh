#!/usr/bin/env bash
# Cross-builds kivo.exe for 64-bit Windows on this Debian machine.
#   bash scripts/build-windows.sh BUILD_DIR [extra cmake arguments]
# Installs what it needs (again is harmless), builds the static libraries
# once into ~/.cache/kivo-windows, configures BUILD_DIR and builds
# BUILD_DIR/kivo.exe. Set KIVO_WINDOWS_TARGETS to build other targets too
# (e.g. "kivo kivo_tests").
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: bash scripts/build-windows.sh BUILD_DIR [cmake arguments...]" >&2
  exit 2
fi
build_dir="$1"
shift
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --windows
mapfile -t prefixes < <(bash scripts/windows-libs.sh all)

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DKIVO_WINDOWS_CURL_PREFIX="${prefixes[0]}" \
  -DKIVO_WINDOWS_SODIUM_PREFIX="${prefixes[1]}" \
  -DKIVO_WINDOWS_HTTPLIB_PREFIX="${prefixes[2]}" \
  "$@"
# shellcheck disable=SC2086
cmake --build "$build_dir" --target ${KIVO_WINDOWS_TARGETS:-kivo}
echo "built $build_dir/kivo.exe"
