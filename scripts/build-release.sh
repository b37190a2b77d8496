#!/usr/bin/env bash
# Builds the release assets of kivo into OUT_DIR:
#   kivo-linux-amd64            the portable Linux program (static, runs on any Linux)
#   kivo-linux-arm64            the same for 64-bit ARM, cross-built
#   kivo-windows-amd64.exe      the Windows program (scripts/build-windows.sh)
#   kivo_<VERSION>_amd64.deb    the Debian package of the portable program
#   kivo_<VERSION>_linux_amd64.tar.gz   the same files as a tarball
#   kivo_<VERSION>_arm64.deb, kivo_<VERSION>_linux_arm64.tar.gz   the same for arm64
#   BUILDINFO                   the commit, SOURCE_DATE_EPOCH, the CMake
#                               arguments and the exact Debian packages the
#                               build used (scripts/lib/build-info.sh)
#
#   bash scripts/build-release.sh OUT_DIR [VERSION] [cmake arguments...]
#
# Without VERSION the build files' own KIVO_VERSION applies.
# CMake arguments (e.g. -DKIVO_UPDATE_PUBKEY=... -DKIVO_UPDATE_BASE=...) go
# to every build, from the arguments after VERSION and from the
# whitespace-separated KIVO_RELEASE_CMAKE_ARGS. KIVO_RELEASE_BUILDINFO names
# the BUILDINFO of a published release to rebuild: the packages must then be
# at its versions (instead of Debian's current ones) and the new BUILDINFO
# must come out the same. The build trees are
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
builds="$(realpath -m "${KIVO_RELEASE_BUILD_DIR:-$root/build-release}")"
buildinfo=
[ -z "${KIVO_RELEASE_BUILDINFO:-}" ] || buildinfo="$(realpath "$KIVO_RELEASE_BUILDINFO")"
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

# ---- The Debian packages the programs are built from and with: compilers,
# cross toolchains and the static libraries linked in, brought to the
# versions Debian offers now before anything is built (a release must not
# link an OpenSSL with a pending security update), and written to
# BUILDINFO at the end. A platform adds its toolchain here.
# shellcheck source=scripts/lib/build-info.sh
source scripts/lib/build-info.sh
step "build packages at Debian's current versions"
tool_packages cmake ninja
if [[ " $platforms " == *" linux "* ]]; then
  bash scripts/install-deps.sh --release
  tool_packages gcc strip
  toolchain_packages g++ libc.a libstdc++.a libgcc.a libgcc_eh.a libssl.a libcrypto.a libz.a libsodium.a \
    libcares.a
  build_source curl c-ares
fi
if [[ " $platforms " == *" linux-arm64 "* ]]; then
  bash scripts/install-deps.sh --release --arm64
  tool_packages aarch64-linux-gnu-gcc aarch64-linux-gnu-strip
  toolchain_packages aarch64-linux-gnu-g++ libstdc++.a libgcc.a libgcc_eh.a
  # The C library and the other static libraries are Debian's arm64
  # packages (multiarch), which cmake/aarch64-linux-gnu.cmake links first.
  for lib in libc.a libssl.a libcrypto.a libz.a libsodium.a libcares.a; do
    add_package_of "/usr/lib/aarch64-linux-gnu/$lib" || exit 1
  done
  build_source curl c-ares
fi
if [[ " $platforms " == *" windows "* ]]; then
  bash scripts/install-deps.sh --windows
  tool_packages x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-strip
  toolchain_packages x86_64-w64-mingw32-g++-posix libstdc++.a libgcc.a libz.a libkernel32.a libwinpthread.a
  build_source curl libsodium
fi
if [ -n "$buildinfo" ]; then
  match_build_packages "$buildinfo" || exit 1
else
  upgrade_build_packages || { echo "build-release: refused: the build packages are not up to date" >&2; exit 1; }
fi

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

step "BUILDINFO"
write_buildinfo "$out/BUILDINFO" "$(git -C "$root" rev-parse HEAD 2>/dev/null || echo unknown)" \
  "${version:-$(sed -n 's/^set(KIVO_VERSION "\([^"]*\)".*/\1/p' CMakeLists.txt)}" "${cmake_args[@]}"

if [ -n "$buildinfo" ] && ! diff "$buildinfo" "$out/BUILDINFO" >&2; then
  echo "build-release: this build is not the one $buildinfo describes (lines above)" >&2
  exit 1
fi

step "assets in $out"
ls -l "$out" >&2
