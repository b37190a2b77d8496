#!/usr/bin/env bash
# Publishes one signed program on a download site:
#
#   scripts/sign-release.sh SECRET_KEY BUILD ASSET VERSION SITE_DIR
#
# signs a copy of BUILD with minisign and the secret key SECRET_KEY, then
# puts it at SITE_DIR/releases/ASSET with its signature ASSET.minisig beside
# it and writes VERSION to SITE_DIR/version.txt. The signature's trusted
# comment reads "timestamp:<now> file:ASSET version:VERSION"; `kivo update`
# installs a release only when that comment names the asset it asked for
# and the version that version.txt announced. The password of the key, when
# it has one, is asked once (scripts/lib/release-key.sh).
#
# Copy and signature are made in a staging folder inside SITE_DIR and moved
# in only when both exist, version.txt last: a failure (a wrong password,
# say) leaves SITE_DIR as it was. A whole release with its record of
# published versions is scripts/release.sh; this is the one-program form.
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 SECRET_KEY BUILD ASSET VERSION SITE_DIR" >&2
  exit 2
fi
# shellcheck source=scripts/lib/release-key.sh
source "$(dirname "$0")/lib/release-key.sh"
key="$(absolute "$1")" build="$(absolute "$2")" asset=$3 version=$4 site="$(absolute "$5")"

# Each becomes one field of the trusted comment and part of a path.
for word in "$asset" "$version"; do
  case "$word" in
    *[[:space:]]* | */* | "")
      echo "$0: asset name and version must be non-empty, without spaces or slashes" >&2
      exit 2
      ;;
  esac
done
fail() {
  echo "$0: $*" >&2
  exit 1
}
[ -f "$build" ] || fail "no build at $build"
release_key_open "$key" || fail "the release key cannot be used"
exec </dev/null

# What this run made and removes again when it fails: the staging folder
# always, SITE_DIR itself when it did not exist before.
made_site=0
[ -d "$site" ] || made_site=1
staging=
cleanup() {
  local status=$?
  [ -z "$staging" ] || rm -rf "$staging"
  if [ $status -ne 0 ] && [ $made_site = 1 ]; then rmdir "$site" 2>/dev/null || true; fi
}
trap cleanup EXIT
mkdir -p "$site"
staging="$(mktemp -d "$site/.staging-$asset.XXXXXX")"

cp "$build" "$staging/$asset"
release_sign "$staging/$asset" "$asset" "$version" || fail "nothing was published"
printf '%s\n' "$version" >"$staging/version.txt"

mkdir -p "$site/releases"
mv -f "$staging/$asset" "$staging/$asset.minisig" "$site/releases/"
mv -f "$staging/version.txt" "$site/version.txt"
echo "signed $site/releases/$asset for version $version"
