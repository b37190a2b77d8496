#!/usr/bin/env bash
# Makes the download site of one release:
#
#   bash scripts/release.sh VERSION SECRET_KEY SITE_DIR [BUILT_DIR]
#
# builds the release assets with scripts/build-release.sh (or takes the ones
# it already built into BUILT_DIR, e.g. on a build machine, so that the
# secret key never has to leave an offline one), checks that each program
# reports VERSION, and lays out SITE_DIR as `kivo update` reads it:
#
#   releases/kivo-linux-amd64, releases/kivo-windows-amd64.exe
#       and beside each its minisign signature (.minisig), trusted comment
#       "timestamp:<now> file:<asset> version:VERSION"
#   releases/<the .deb and .tar.gz packages>
#   releases/SHA256SUMS and SHA256SUMS.minisig: digests of all of them
#   version.txt: VERSION, written last
#
# Everything is made in a staging folder inside SITE_DIR first and moved
# into place file by file, version.txt last, so a client never sees the new
# version before its files are there. Refuses a SITE_DIR that already holds
# VERSION. SECRET_KEY is a minisign secret key file; minisign asks for its
# password once per signature when it has one.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash scripts/release.sh VERSION SECRET_KEY SITE_DIR [BUILT_DIR]" >&2
  exit 2
fi
version=$1 key=$2 site=$3 built=${4:-}
root="$(cd "$(dirname "$0")/.." && pwd)"
platform_assets=(kivo-linux-amd64 kivo-windows-amd64.exe)
# shellcheck source=scripts/lib/wine.sh
source "$root/scripts/lib/wine.sh"

# Folders this run made and removes again, whatever the outcome.
made=()
trap 'rm -rf "${made[@]}"' EXIT

fail() {
  echo "$0: $*" >&2
  exit 1
}

case "$version" in
  *[[:space:]]* | */* | "") echo "$0: VERSION must be non-empty, without spaces or slashes" >&2; exit 2 ;;
esac
bash "$root/scripts/install-deps.sh" --publish >&2
[ -f "$key" ] || fail "no secret key at $key"

# A version once published is never published again: its signatures are out
# there, and a client that saw it would not look again.
if [ -f "$site/version.txt" ] && [ "$(tr -d '[:space:]' < "$site/version.txt")" = "$version" ]; then
  fail "$site already holds version $version"
fi
for sig in "${platform_assets[@]/#/$site/releases/}"; do
  if [ -f "$sig.minisig" ] && grep -q "^trusted comment: .* version:$version\$" "$sig.minisig"; then
    fail "$site already holds version $version ($sig.minisig)"
  fi
done

if [ -z "$built" ]; then
  built="$(mktemp -d)"
  made+=("$built")
  # build-release.sh takes the build times inside the assets from the
  # commit, not the clock.
  bash "$root/scripts/build-release.sh" "$built" "$version"
fi

for asset in "${platform_assets[@]}"; do
  [ -f "$built/$asset" ] || fail "no $asset in $built"
done
shopt -s nullglob
packages=("$built"/*.deb "$built"/*.tar.gz)
shopt -u nullglob
[ ${#packages[@]} -gt 0 ] || fail "no .deb or .tar.gz package in $built"

# Each program must say the version it is published as: `kivo update`
# compares exactly that text with version.txt, and a mismatch would offer
# the update again on every run.
check_reported() {
  local asset=$1 expected=$2 got
  shift 2
  got="$("$@" version 2>/dev/null | tr -d '\r')" || fail "$asset did not run: $*"
  [ "$got" = "$expected" ] || fail "$asset reports \"$got\", not \"$expected\""
}
check_reported kivo-linux-amd64 "kivo $version (linux/amd64)" "$built/kivo-linux-amd64"
wine="$(find_wine 2>/dev/null)" || fail "wine is needed to ask kivo-windows-amd64.exe its version"
WINEDEBUG=-all check_reported kivo-windows-amd64.exe "kivo $version (windows/amd64)" \
  "$wine" "$built/kivo-windows-amd64.exe"
for package in "${packages[@]}"; do
  case "$(basename "$package")" in
    *"$version"*) ;;
    *) fail "package $(basename "$package") is not of version $version" ;;
  esac
done

mkdir -p "$site/releases"
staging="$(mktemp -d "$site/.staging-$version.XXXXXX")"
made+=("$staging")

# The programs, each signed for its file name and this version; the staged
# version.txt that sign-release.sh writes is moved into place last.
for asset in "${platform_assets[@]}"; do
  bash "$root/scripts/sign-release.sh" "$key" "$built/$asset" "$asset" "$version" "$staging" >/dev/null
done
for package in "${packages[@]}"; do
  cp "$package" "$staging/releases/"
done
# The digests of them all, signed as the programs are; written beside
# releases/ first, since sign-release.sh copies it in.
(
  cd "$staging/releases"
  names=("${platform_assets[@]}")
  for package in "${packages[@]}"; do names+=("$(basename "$package")"); done
  sha256sum "${names[@]}" > "$staging/SHA256SUMS"
)
bash "$root/scripts/sign-release.sh" "$key" "$staging/SHA256SUMS" SHA256SUMS "$version" "$staging" >/dev/null

for file in "$staging"/releases/*; do
  mv -f "$file" "$site/releases/"
done
mv -f "$staging/version.txt" "$site/version.txt"
echo "released $version into $site"
