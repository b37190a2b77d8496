#!/usr/bin/env bash
# Lays out a signed release for the download site:
#
#   scripts/sign-release.sh SECRET_KEY BUILD ASSET VERSION SITE_DIR
#
# copies BUILD to SITE_DIR/releases/ASSET, signs it with minisign and the
# secret key SECRET_KEY into SITE_DIR/releases/ASSET.minisig, and writes
# VERSION to SITE_DIR/version.txt. The signature's trusted comment reads
# "timestamp:<now> file:ASSET version:VERSION"; `kivo update` installs a
# release only when that comment names the asset it asked for and the
# version that version.txt announced. minisign asks for the key's password
# when it has one.
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 SECRET_KEY BUILD ASSET VERSION SITE_DIR" >&2
  exit 2
fi
key=$1 build=$2 asset=$3 version=$4 site=$5

# Each becomes one field of the trusted comment and part of a path.
for word in "$asset" "$version"; do
  case "$word" in
    *[[:space:]]* | */* | "")
      echo "$0: asset name and version must be non-empty, without spaces or slashes" >&2
      exit 2
      ;;
  esac
done
command -v minisign >/dev/null || { echo "$0: minisign is not installed" >&2; exit 1; }
[ -f "$build" ] || { echo "$0: no build at $build" >&2; exit 1; }

mkdir -p "$site/releases"
release="$site/releases/$asset"
cp "$build" "$release"
minisign -S -s "$key" -m "$release" -x "$release.minisig" \
  -c "kivo $version $asset" \
  -t "timestamp:$(date +%s) file:$asset version:$version"
printf '%s\n' "$version" > "$site/version.txt"
echo "signed $release for version $version"
