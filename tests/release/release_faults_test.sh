#!/usr/bin/env bash
# What the release scripts must refuse or survive, on the sites the update
# test published:
#
#   KIVO_RELEASE_TEST_PASSWORD=... bash tests/release/release_faults_test.sh WORK_DIR [CASE...]
#
# WORK_DIR is the update test's (tests/release/update_test.sh): release.key
# (with that password), release.pub, site/ with releases 1.0.0 and 1.0.1,
# site-1.0.0/ as it was after 1.0.0. The cases take their programs from
# these sites instead of building again: each publishes from a copy of a
# site's releases/ folder (BUILT_DIR), so it runs in seconds. Every case
# runs (or the CASEs named, e.g. older_version), each failure is named, and
# the status is 1 when any failed.
set -euo pipefail
if [ $# -lt 1 ] || [ -z "${KIVO_RELEASE_TEST_PASSWORD:-}" ]; then
  echo "usage: KIVO_RELEASE_TEST_PASSWORD=... bash tests/release/release_faults_test.sh WORK_DIR [CASE...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(cd "$1" && pwd)"
shift
password=$KIVO_RELEASE_TEST_PASSWORD
unset KIVO_RELEASE_TEST_PASSWORD
cases="$work/faults"
rm -rf "$cases"
mkdir -p "$cases"
failed=()

# digest DIR: every file under DIR with its digest, hidden ones included;
# "absent" when DIR does not exist.
digest() {
  if [ -d "$1" ]; then (cd "$1" && find . -type f -exec sha256sum {} + | sort); else echo absent; fi
}
# built_from SITE DIR: DIR becomes a copy of the programs, packages and
# BUILDINFO of SITE's current version, as scripts/build-release.sh leaves
# them.
built_from() {
  mkdir -p "$2"
  cp "$1"/releases/kivo-* "$1"/releases/kivo_"$(cat "$1/version.txt")"_* "$1"/releases/BUILDINFO "$2"/
  rm -f "$2"/*.minisig
}
# release_refused LABEL EXPECTED SITE ARGS...: release.sh ARGS... (the
# password on its input) must fail with a line holding EXPECTED and leave
# SITE byte for byte as it was.
release_refused() {
  local label=$1 expected=$2 site=$3 before
  shift 3
  before="$(digest "$site")"
  if printf '%s\n' "$password" | bash "$root/scripts/release.sh" "$@" >"$cases/$label.log" 2>&1; then
    echo "$label: release.sh published" >&2
    return 1
  fi
  grep -qF -- "$expected" "$cases/$label.log" || {
    echo "$label: expected \"$expected\", got: $(tail -5 "$cases/$label.log")" >&2
    return 1
  }
  [ "$(digest "$site")" = "$before" ] || { echo "$label: the site changed" >&2; return 1; }
}

# 1. The README's relative form from another folder, BUILT_DIR relative too.
case_relative_paths() {
  built_from "$work/site" "$cases/relative/built"
  cp "$work/release.key" "$cases/relative/kivo-release.key"
  (cd "$cases/relative" && printf '%s\n' "$password" |
    bash "$root/scripts/release.sh" 1.0.1 kivo-release.key site built) >"$cases/relative.log" 2>&1 ||
    { echo "relative paths: release.sh failed: $(tail -5 "$cases/relative.log")" >&2; return 1; }
  [ "$(cat "$cases/relative/site/version.txt")" = 1.0.1 ] || { echo "relative paths: no version.txt" >&2; return 1; }
  (cd "$cases/relative/site/releases" && sha256sum --quiet -c SHA256SUMS) ||
    { echo "relative paths: SHA256SUMS does not match" >&2; return 1; }
}

# 2. Every version published before is refused, not only the current one:
#    1.0.0 again on the site that moved on to 1.0.1.
case_older_version() {
  release_refused "older version" "already holds version 1.0.0" "$work/site" \
    1.0.0 "$work/release.key" "$work/site" "$work/site-1.0.0/releases"
}

# 3. Programs built for another key (or for none) would refuse every later
#    update: release 1.0.1's programs signed with a second key.
case_other_key() {
  minisign -G -W -p "$cases/other.pub" -s "$cases/other.key" >/dev/null 2>&1
  built_from "$work/site" "$cases/other-key-built"
  release_refused "other key" "does not carry the public key of $cases/other.key" "$cases/other-key-site" \
    1.0.1 "$cases/other.key" "$cases/other-key-site" "$cases/other-key-built"
}

# 4. A wrong password leaves the site as it was: sign-release.sh on the
#    site directly, and release.sh.
case_wrong_password() {
  local before status=0
  before="$(digest "$work/site")"
  printf 'not-%s\n' "$password" | bash "$root/scripts/sign-release.sh" "$work/release.key" \
    "$work/site-1.0.0/releases/kivo-linux-amd64" kivo-linux-amd64 1.0.2 "$work/site" \
    >"$cases/sign-wrong-password.log" 2>&1 && { echo "wrong password: sign-release.sh signed" >&2; status=1; }
  [ "$(digest "$work/site")" = "$before" ] || { echo "wrong password: sign-release.sh changed the site" >&2; status=1; }
  built_from "$work/site" "$cases/wrong-password-built"
  password="not-$password" release_refused "wrong password" "cannot open $work/release.key" "$work/site" \
    1.0.2 "$work/release.key" "$work/site" "$cases/wrong-password-built" || status=1
  return $status
}

# 5. Package names are compared whole: 1.0.10's packages are not 1.0.1's.
case_package_names() {
  built_from "$work/site" "$cases/packages-built"
  cp "$cases/packages-built/kivo_1.0.1_amd64.deb" "$cases/packages-built/kivo_1.0.10_amd64.deb"
  cp "$cases/packages-built/kivo_1.0.1_linux_amd64.tar.gz" "$cases/packages-built/kivo_1.0.10_linux_amd64.tar.gz"
  release_refused "package names" "package kivo_1.0.10_amd64.deb is not one of version 1.0.1" \
    "$cases/packages-site" 1.0.1 "$work/release.key" "$cases/packages-site" "$cases/packages-built"
}

# 6. The password is asked once for the whole release, read from standard
#    input, and reaches no command line: minisign is watched through a
#    stand-in that writes down its arguments.
case_password_once() {
  mkdir -p "$cases/watch"
  cat >"$cases/watch/minisign" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$cases/minisign-arguments"
exec $(command -v minisign) "\$@"
EOF
  chmod 755 "$cases/watch/minisign"
  built_from "$work/site" "$cases/once-built"
  (cd "$cases" && printf '%s\n' "$password" |
    PATH="$cases/watch:$PATH" bash "$root/scripts/release.sh" 1.0.1 "$work/release.key" once-site once-built) \
    >"$cases/once.log" 2>&1 || { echo "password once: release.sh failed: $(tail -5 "$cases/once.log")" >&2; return 1; }
  local signed
  signed="$(grep -c -- '-S ' "$cases/minisign-arguments")"
  [ "$signed" -ge 4 ] || { echo "password once: $signed signatures" >&2; return 1; }
  minisign -V -q -p "$work/release.pub" -m "$cases/once-site/releases/SHA256SUMS" ||
    { echo "password once: SHA256SUMS does not verify" >&2; return 1; }
  if grep -rlF -- "$password" "$cases" >"$cases/leaks"; then
    echo "password once: the password is in $(cat "$cases/leaks")" >&2
    return 1
  fi
}

# 7. The build packages are at the versions Debian offers, or the build is
#    refused: a stand-in apt that upgrades nothing while a newer libssl-dev
#    is offered. And the published BUILDINFO names what was built with.
case_build_packages() {
  local status=0 line package version
  mkdir -p "$cases/stale-apt"
  printf '#!/bin/sh\nexit 0\n' >"$cases/stale-apt/apt-get"
  cat >"$cases/stale-apt/apt-cache" <<EOF
#!/bin/sh
if [ "\$1" = policy ] && [ "\${2%%:*}" = libssl-dev ]; then
  printf '%s:\n  Installed: (whatever)\n  Candidate: 99.0-1\n' "\$2"
  exit 0
fi
exec $(command -v apt-cache) "\$@"
EOF
  chmod 755 "$cases/stale-apt/apt-get" "$cases/stale-apt/apt-cache"
  if PATH="$cases/stale-apt:$PATH" KIVO_RELEASE_PLATFORMS=linux timeout 1800 \
      bash "$root/scripts/build-release.sh" "$cases/stale-out" 1.0.1 >"$cases/stale.log" 2>&1; then
    echo "build packages: build-release.sh built with an outdated libssl-dev" >&2
    status=1
  fi
  grep -q "libssl-dev.*Debian offers 99.0-1" "$cases/stale.log" ||
    { echo "build packages: no word of libssl-dev: $(tail -5 "$cases/stale.log")" >&2; status=1; }
  [ -z "$(ls -A "$cases/stale-out" 2>/dev/null)" ] ||
    { echo "build packages: assets made: $(ls "$cases/stale-out")" >&2; status=1; }

  local info="$work/site/releases/BUILDINFO"
  [ -f "$info" ] || { echo "build packages: no BUILDINFO published" >&2; return 1; }
  for line in "commit $(git -C "$root" rev-parse HEAD)" "version 1.0.1" \
      "source-date-epoch $(git -C "$root" log -1 --format=%ct)"; do
    grep -qxF "$line" "$info" || { echo "build packages: BUILDINFO lacks \"$line\"" >&2; status=1; }
  done
  # Each of these, at the version installed, which is the one Debian offers.
  for package in libssl-dev:amd64 zlib1g-dev:amd64 libsodium-dev:amd64 libc6-dev:amd64 g++-12 \
      g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev; do
    version="$(dpkg-query -W -f='${Version}' "$package")"
    grep -qxF "binary $package $version" "$info" ||
      { echo "build packages: BUILDINFO lacks \"binary $package $version\"" >&2; status=1; }
    [ "$version" = "$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')" ] ||
      { echo "build packages: $package $version is not the version Debian offers" >&2; status=1; }
  done
  for package in curl libsodium; do
    grep -q "^source $package [0-9]" "$info" || { echo "build packages: BUILDINFO names no source $package" >&2; status=1; }
  done
  return $status
}

all=(relative_paths older_version other_key wrong_password package_names password_once build_packages)
for name in "${@:-${all[@]}}"; do
  start=$(date +%s)
  if "case_$name"; then
    echo "ok   $name ($(($(date +%s) - start)) s)"
  else
    echo "FAIL $name ($(($(date +%s) - start)) s)"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "release faults FAILED: ${failed[*]}; logs in $cases" >&2
  exit 1
fi
echo "release faults: all refused or survived as they should"
