#!/usr/bin/env bash
# Makes the download site of one release:
#
#   bash scripts/release.sh VERSION SECRET_KEY SITE_DIR [BUILT_DIR]
#
# builds the release assets with scripts/build-release.sh (or takes the ones
# it already built into BUILT_DIR, e.g. on a build machine, so that the
# secret key never has to leave an offline one), checks them, and lays out
# SITE_DIR as `kivo update` reads it:
#
#   releases/kivo-<os>-<arch>[.exe], the programs, and beside each its
#       minisign signature (.minisig), trusted comment
#       "timestamp:<now> file:<asset> version:VERSION"
#   releases/kivo_VERSION_<arch>.deb, kivo_VERSION_linux_<arch>.tar.gz
#   releases/BUILDINFO: what the programs were built from and with
#   releases/HISTORY and HISTORY.minisig: every version this site ever
#       published, one a line, oldest first, this one last
#   releases/SHA256SUMS and SHA256SUMS.minisig: digests of all of them
#   version.txt: VERSION, written last
#
# The checks, all before anything is signed: VERSION is in no version the
# site published before (its signed HISTORY, or for a site older than that
# file, version.txt and the signatures' trusted comments); every program
# carries the public key of SECRET_KEY, so the update after this one will
# verify; every program reports VERSION for its platform; the packages are
# exactly those of VERSION; every platform the site serves is in the
# release.
#
# The key's password, when it has one, is asked once (from the terminal, or
# as the first line of standard input) and checked first. Everything is
# signed in a staging folder inside SITE_DIR and moved into place only
# when all of it exists, version.txt last, so a client never sees the new
# version before its files are there; any failure before that leaves
# SITE_DIR byte for byte as it was.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash scripts/release.sh VERSION SECRET_KEY SITE_DIR [BUILT_DIR]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/wine.sh
source "$root/scripts/lib/wine.sh"
# shellcheck source=scripts/lib/release-key.sh
source "$root/scripts/lib/release-key.sh"
# Every path is absolute from here on: the script changes folders.
version=$1 key="$(absolute "$2")" site="$(absolute "$3")" built=
[ -z "${4:-}" ] || built="$(absolute "$4")"

# What this run made and removes again, whatever the outcome; SITE_DIR
# itself only when the run fails and the folder did not exist before.
made=() made_site=0
[ -d "$site" ] || made_site=1
cleanup() {
  local status=$?
  [ ${#made[@]} -eq 0 ] || rm -rf "${made[@]}"
  if [ $status -ne 0 ] && [ $made_site = 1 ]; then rmdir "$site" 2>/dev/null || true; fi
}
trap cleanup EXIT

fail() {
  echo "$0: $*" >&2
  exit 1
}

case "$version" in
  *[!0-9A-Za-z.+~-]* | "") echo "$0: VERSION must be made of letters, digits and . + ~ -" >&2; exit 2 ;;
esac
release_key_open "$key" || fail "the release key cannot be used"
# Nothing after this reads the caller's input.
exec </dev/null
bash "$root/scripts/install-deps.sh" --publish >&2

# ---- A version once published is never published again: its signatures
# are out there, and since kivo installs any version that differs from its
# own, publishing an older one again would move every user back to it.
# The record is HISTORY, signed by this key for that file name; the
# versions the site shows (version.txt, the signatures' trusted comments)
# are added to it, which also starts the record on a site made before it.
history="$site/releases/HISTORY"
earlier=
if [ -f "$history" ]; then
  comment="$(minisign -V -Q -P "$release_public_key" -m "$history" 2>/dev/null)" ||
    fail "$history is not signed by $key"
  [[ " $comment " == *" file:HISTORY "* ]] || fail "$history.minisig is not the signature of a HISTORY"
  earlier="$(cat "$history")"
fi
shown="$(
  [ ! -f "$site/version.txt" ] || tr -d '[:space:]' <"$site/version.txt"
  echo
  for sig in "$site"/releases/*.minisig; do
    [ ! -f "$sig" ] || sed -n 's/^trusted comment: .*version:\([^[:space:]]*\).*$/\1/p' "$sig"
  done
)"
while IFS= read -r seen; do
  [ -z "$seen" ] || grep -qxF -- "$seen" <<<"$earlier" || earlier+="${earlier:+$'\n'}$seen"
done <<<"$shown"
if grep -qxF -- "$version" <<<"$earlier"; then
  fail "$site already holds version $version (published before: $(tr '\n' ' ' <<<"$earlier"))"
fi

if [ -z "$built" ]; then
  built="$(mktemp -d)"
  made+=("$built")
  # build-release.sh takes the build times inside the assets from the
  # commit, not the clock.
  bash "$root/scripts/build-release.sh" "$built" "$version"
fi

# ---- The assets, found by name: programs kivo-linux-<arch> and
# kivo-windows-<arch>.exe, packages of the Linux programs' architectures.
programs=() linux_arches=()
shopt -s nullglob
for file in "$built"/kivo-*; do
  name="$(basename "$file")"
  # Signatures of a laid-out site are made anew.
  [[ "$name" != *.minisig ]] || continue
  if [[ "$name" =~ ^kivo-linux-([a-z0-9]+)$ ]]; then
    linux_arches+=("${BASH_REMATCH[1]}")
  elif ! [[ "$name" =~ ^kivo-windows-[a-z0-9]+\.exe$ ]]; then
    fail "$name in $built is no program name this site serves"
  fi
  programs+=("$name")
done
[ ${#programs[@]} -gt 0 ] || fail "no program (kivo-linux-<arch>, kivo-windows-<arch>.exe) in $built"
# A platform the site serves and this release leaves out would be offered
# the new version without a program for it.
for sig in "$site"/releases/kivo-*.minisig; do
  name="$(basename "$sig" .minisig)"
  [ -f "$built/$name" ] || fail "$site serves $name, which is not in $built"
done

# Each program must carry the public key of SECRET_KEY: kivo checks the
# next update's signature with the key compiled into it, and a program
# built without -DKIVO_UPDATE_PUBKEY, or for another key, would refuse
# every later update. The program keeps that key as one record in its
# read-only data, "kivo-update-pubkey:" and the base64 line (ELF and PE
# alike, stripped or not), which is read here from its bytes: asking the
# program would need a command of its own, and the bytes are what the
# update will use. Searching for the bare key would not do: the compiler
# may split a literal it copies.
for name in "${programs[@]}"; do
  carried="$(LC_ALL=C grep -aoE 'kivo-update-pubkey:[A-Za-z0-9+/=]*' "$built/$name" | sort -u | tr '\n' ' ')"
  carried="${carried% }"
  if [ "$carried" != "kivo-update-pubkey:$release_public_key" ]; then
    case "$carried" in
      "") carried="no key record at all" ;;
      kivo-update-pubkey:) carried="was built without a key" ;;
      *) carried="trusts ${carried//kivo-update-pubkey:/}" ;;
    esac
    fail "$name does not carry the public key of $key ($release_public_key) but $carried: build it with -DKIVO_UPDATE_PUBKEY=$release_public_key"
  fi
done

# Each program must say the version it is published as: `kivo update`
# compares exactly that text with version.txt, and a mismatch would offer
# the update again on every run.
linux_machine() {  # Debian architecture ; qemu's name of its processor
  case "$1" in amd64) echo x86_64 ;; arm64) echo aarch64 ;; *) echo "$1" ;; esac
}
check_reported() {
  local asset=$1 expected=$2 got
  shift 2
  got="$("$@" version 2>/dev/null | tr -d '\r')" || fail "$asset did not run: $*"
  [ "$got" = "$expected" ] || fail "$asset reports \"$got\", not \"$expected\""
}
for name in "${programs[@]}"; do
  case "$name" in
    kivo-linux-*)
      arch="${name#kivo-linux-}"
      # A program for another processor runs under qemu-user (named, since
      # the machine need not have registered it for such programs).
      runner=()
      if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        runner=("$(command -v "qemu-$(linux_machine "$arch")-static")") ||
          fail "qemu-user is needed to ask $name its version (bash scripts/install-deps.sh --arm64)"
      fi
      check_reported "$name" "kivo $version (linux/$arch)" "${runner[@]}" "$built/$name"
      ;;
    kivo-windows-*)
      wine="$(find_wine 2>/dev/null)" || fail "wine is needed to ask $name its version"
      arch="${name#kivo-windows-}"
      WINEDEBUG=-all check_reported "$name" "kivo $version (windows/${arch%.exe})" "$wine" "$built/$name"
      ;;
  esac
done

# Packages: exactly kivo_VERSION_<arch>.deb and kivo_VERSION_linux_<arch>.tar.gz
# for each Linux program, nothing else.
packages=()
for file in "$built"/*.deb "$built"/*.tar.gz; do
  name="$(basename "$file")" ok=0
  for arch in "${linux_arches[@]}"; do
    [ "$name" = "kivo_${version}_$arch.deb" ] || [ "$name" = "kivo_${version}_linux_$arch.tar.gz" ] && ok=1
  done
  [ $ok = 1 ] || fail "package $name is not one of version $version"
  packages+=("$name")
done
shopt -u nullglob
for arch in "${linux_arches[@]}"; do
  for name in "kivo_${version}_$arch.deb" "kivo_${version}_linux_$arch.tar.gz"; do
    [ -f "$built/$name" ] || fail "no package $name in $built"
  done
done
[ -f "$built/BUILDINFO" ] || fail "no BUILDINFO in $built (scripts/build-release.sh writes it)"
grep -qxF "version $version" "$built/BUILDINFO" || fail "$built/BUILDINFO is not of version $version"


# ---- Everything is signed in the staging folder, then moved in.
mkdir -p "$site"
staging="$(mktemp -d "$site/.staging-$version.XXXXXX")"
made+=("$staging")
for name in "${programs[@]}" "${packages[@]}" BUILDINFO; do
  cp "$built/$name" "$staging/"
done
{
  [ -z "$earlier" ] || printf '%s\n' "$earlier"
  printf '%s\n' "$version"
} >"$staging/HISTORY"
(cd "$staging" && sha256sum "${programs[@]}" "${packages[@]}" BUILDINFO HISTORY >SHA256SUMS)
for name in "${programs[@]}" HISTORY SHA256SUMS; do
  release_sign "$staging/$name" "$name" "$version" || fail "nothing was published"
done

mkdir -p "$site/releases"
# Packages and programs first, the record and the digests after them, the
# announcement last.
for name in "${packages[@]}" BUILDINFO "${programs[@]}" HISTORY SHA256SUMS; do
  mv -f "$staging/$name" "$site/releases/"
  [ ! -f "$staging/$name.minisig" ] || mv -f "$staging/$name.minisig" "$site/releases/"
done
printf '%s\n' "$version" >"$staging/version.txt"
mv -f "$staging/version.txt" "$site/version.txt"
echo "released $version into $site"
