#!/usr/bin/env bash
# Builds the release assets of kivo into OUT_DIR:
#   kivo-linux-amd64            the portable Linux program (static, runs on any Linux)
#   kivo-linux-arm64            the same for 64-bit ARM, cross-built
#   kivo-windows-amd64.exe      the Windows program (scripts/build-windows.sh)
#   kivo_<VERSION>_amd64.deb    the Debian package of the portable program
#   kivo_<VERSION>_linux_amd64.tar.gz   the same files as a tarball
#   kivo_<VERSION>_arm64.deb, kivo_<VERSION>_linux_arm64.tar.gz   the same for arm64
#
#   bash scripts/build-release.sh OUT_DIR [VERSION] [cmake arguments...]
#
# Without VERSION the build files' own KIVO_VERSION applies.
# CMake arguments (e.g. -DKIVO_UPDATE_PUBKEY=... -DKIVO_UPDATE_BASE=...) go
# to every build, from the arguments after VERSION and from the
# whitespace-separated KIVO_RELEASE_CMAKE_ARGS. The build trees are
# KIVO_RELEASE_BUILD_DIR/linux, .../linux-arm64 and .../windows (default
# build-release/ in the project), apart from the development build/.
# KIVO_RELEASE_PLATFORMS ("linux linux-arm64 windows" by default) picks the
# platforms built.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: bash scripts/build-release.sh OUT_DIR [VERSION] [cmake arguments...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
shift
version=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  version="$1"
  shift
fi
# shellcheck disable=SC2206
cmake_args=(${KIVO_RELEASE_CMAKE_ARGS:-} "$@" ${version:+"-DKIVO_VERSION=$version"} -DCMAKE_BUILD_TYPE=Release)
builds="${KIVO_RELEASE_BUILD_DIR:-$root/build-release}"
# Dates inside the assets (the Windows header's time stamp among them) are
# the commit's, so that every build of one commit gives the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
  [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=0
  export SOURCE_DATE_EPOCH
fi
platforms="${KIVO_RELEASE_PLATFORMS:-linux linux-arm64 windows}"
cd "$root"

step() { echo "build-release: $*" >&2; }

# Each tree is configured anew (its cache removed, its objects kept), so
# that a setting left by an earlier build (a test key, a loopback download
# site) never reaches a release; objects whose commands did not change are
# still reused.
fresh_cache() { rm -f "$1/CMakeCache.txt"; }

# One portable Linux build: $1 the architecture (amd64, arm64), $2 its
# tree, then CMake arguments of its own. The program, checked before it is
# stripped, and its Debian package and tarball go to the output folder.
build_linux() {
  local arch="$1" tree="$2" curl_prefix strip_tool
  shift 2
  step "static libraries for linux/$arch"
  curl_prefix="$(bash scripts/linux-libs.sh "$arch")"

  step "portable Linux build ($arch) in $tree"
  fresh_cache "$tree"
  cmake -S . -B "$tree" -G Ninja -DKIVO_PORTABLE=ON -DKIVO_PORTABLE_CURL_PREFIX="$curl_prefix" \
    -DKIVO_BUILD_SANDBOX=OFF "$@" "${cmake_args[@]}" >&2
  cmake --build "$tree" --target kivo kivo_docs >&2
  bash scripts/check-portable.sh "$tree/kivo"
  strip_tool="$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$tree/CMakeCache.txt")"
  "$strip_tool" --strip-all -o "$out/kivo-linux-$arch" "$tree/kivo"

  step "Debian package and tarball ($arch)"
  rm -rf "$tree/packages"
  (cd "$tree" && cpack -G "DEB;TGZ" -B "$tree/packages" >&2)
  cp "$tree"/packages/*.deb "$tree"/packages/*.tar.gz "$out"/
}

deps=()
[[ " $platforms " != *" linux "* ]] || deps+=(--release)
[[ " $platforms " != *" linux-arm64 "* ]] || deps+=(--release --arm64)
[ ${#deps[@]} -eq 0 ] || bash scripts/install-deps.sh "${deps[@]}"
if [[ " $platforms " == *" linux "* ]]; then
  build_linux amd64 "$builds/linux"
fi
if [[ " $platforms " == *" linux-arm64 "* ]]; then
  # Cross-built; the test programs of the tree would need the arm64 test
  # libraries, and the release needs only kivo and its documents.
  build_linux arm64 "$builds/linux-arm64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DKIVO_BUILD_TESTS=OFF
fi

if [[ " $platforms " == *" windows "* ]]; then
  step "Windows build in $builds/windows"
  windows="$builds/windows"
  fresh_cache "$windows"
  bash scripts/build-windows.sh "$windows" -DKIVO_BUILD_TESTS=OFF "${cmake_args[@]}" >&2
  x86_64-w64-mingw32-strip --strip-all -o "$out/kivo-windows-amd64.exe" "$windows/kivo.exe"
fi

step "assets in $out"
ls -l "$out" >&2
