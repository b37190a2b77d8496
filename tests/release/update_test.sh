#!/usr/bin/env bash
# The update from one release to the next, end to end, as users meet it:
#
#   bash tests/release/update_test.sh [WORK_DIR]
#
# Makes a throw-away release key with a password, serves a download site on
# 127.0.0.1, and publishes release 1.0.0, then 1.0.1, with the commands the
# README gives (`bash scripts/release.sh VERSION kivo-release.key site`, key
# and site relative to the current folder, the password on standard input),
# both built to trust that key and that site. Checks the site (checksums,
# signatures, the record of versions, BUILDINFO), then runs `kivo update`
# from 1.0.0: the Linux program directly, the arm64 one under qemu-user, the
# Windows one under Wine. Each
# first meets a tampered program, the other platform's signed program and
# its own program signed for 1.0.0, and must refuse each with the old
# program left in place; then the real 1.0.1 site, after which the
# installed file is the published one byte for byte and says 1.0.1. Then
# the release scripts' refusals on these sites
# (tests/release/release_faults_test.sh).
#
# WORK_DIR (default: a new temporary folder, removed after a pass) keeps the
# sites and the logs. Prints the time of each step.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=scripts/lib/wine.sh
source "$root/scripts/lib/wine.sh"
# shellcheck source=scripts/lib/background_server.sh
source "$root/scripts/lib/background_server.sh"
old=1.0.0 new=1.0.1
linux=kivo-linux-amd64 linux_arm64=kivo-linux-arm64 windows=kivo-windows-amd64.exe

if [ $# -ge 1 ]; then
  work="$(mkdir -p "$1" && cd "$1" && pwd)"
  keep=1
else
  work="$(mktemp -d)"
  keep=0
fi
finish() {
  local status=$?
  stop_background_servers
  # Wine in the prefix of this test ends before the prefix may go.
  end_wine "${WINEPREFIX:-}"
  if [ $status -eq 0 ] && [ $keep -eq 0 ]; then rm -rf "$work"; fi
  [ $status -eq 0 ] || echo "update test FAILED; its files are in $work" >&2
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step_start=
step() {
  local now
  now=$(date +%s)
  [ -n "$step_start" ] && echo "   ($((now - step_start)) s)"
  step_start=$now
  echo "== $*"
}

wine="$(find_wine)"
export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all
bash "$root/scripts/install-deps.sh" --publish

step "release key and download site on 127.0.0.1"
# The password exists only in this process and the pipes it feeds; the
# checks below look for it everywhere the scripts could leave it. Set
# KIVO_RELEASE_TEST_PASSWORD to choose it, e.g. to run
# release_faults_test.sh again on a kept WORK_DIR.
password="${KIVO_RELEASE_TEST_PASSWORD:-pw-$RANDOM-$RANDOM-$RANDOM}"
rm -f "$work/release.key" "$work/release.pub"
printf '%s\n%s\n' "$password" "$password" |
  minisign -G -p "$work/release.pub" -s "$work/release.key" >/dev/null 2>&1
mkdir -p "$work/www"
start_background_server "$work/server.log" \
  python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" 0
port=
site_port() {  # the port the site's "Serving HTTP on ... port N" line names
  port="$(grep -o 'port [0-9]*' "$work/server.log" | head -1 | cut -d' ' -f2)"
  [ -n "$port" ]
}
wait_for_background_server "the download site" site_port || fail "the download site did not start"
# Both releases are built to trust this key and this site (CMake arguments
# that build-release.sh takes from the environment, also when release.sh
# runs it), with the commit time as their build date.
KIVO_RELEASE_CMAKE_ARGS="-DKIVO_UPDATE_PUBKEY=$(sed -n 2p "$work/release.pub")"
KIVO_RELEASE_CMAKE_ARGS+=" -DKIVO_UPDATE_BASE=http://127.0.0.1:$port"
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
export KIVO_RELEASE_CMAKE_ARGS SOURCE_DATE_EPOCH
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

# release VERSION: the README's command, run from WORK_DIR.
release() {
  (cd "$work" && printf '%s\n' "$password" | bash "$root/scripts/release.sh" "$1" release.key site) \
    >"$work/release-$1.log" 2>&1 || fail "release.sh $1 failed: $(tail -20 "$work/release-$1.log")"
}

step "release $old with scripts/release.sh (relative paths, password on standard input)"
rm -rf "$work/site" "$work/site-$old"
release "$old"
# Release 1.0.0 as it was published: the programs to update from, and its
# signed programs for the replay of an older release.
cp -r "$work/site" "$work/site-$old"

step "release $new the same way, on the same site"
release "$new"

step "the site: files, checksums, signatures, record of versions, BUILDINFO"
[ "$(cat "$work/site/version.txt")" = "$new" ] || fail "version.txt: $(cat "$work/site/version.txt")"
(cd "$work/site/releases" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
for file in "$linux" "$linux_arm64" "$windows" SHA256SUMS HISTORY; do
  minisign -V -q -p "$work/release.pub" -m "$work/site/releases/$file" ||
    fail "signature of $file does not verify"
  grep -q "^trusted comment: timestamp:[0-9]* file:$file version:$new\$" \
    "$work/site/releases/$file.minisig" || fail "trusted comment of $file: $(cat "$work/site/releases/$file.minisig")"
done
for listed in "$linux" "$linux_arm64" "$windows" "kivo_${new}_amd64\.deb" "kivo_${new}_linux_amd64\.tar\.gz" \
  "kivo_${new}_arm64\.deb" "kivo_${new}_linux_arm64\.tar\.gz" BUILDINFO HISTORY; do
  grep -q "^[0-9a-f]\{64\}  $listed\$" "$work/site/releases/SHA256SUMS" || fail "SHA256SUMS lists no $listed"
done
[ "$(cat "$work/site/releases/HISTORY")" = "$old"$'\n'"$new" ] ||
  fail "HISTORY: $(cat "$work/site/releases/HISTORY")"
if compgen -G "$work/site/.staging*" >/dev/null; then fail "release.sh left its staging folder"; fi
# Nothing the scripts wrote holds the password: not the logs, not the site,
# not a file left beside them.
if grep -rlF -- "$password" "$work" >"$work/leaks" 2>/dev/null; then
  fail "the password is in: $(cat "$work/leaks")"
fi

step "release.sh refuses a published version and a version the programs do not report"
before="$(cd "$work/site" && find . -type f -exec sha256sum {} + | sort)"
if printf '%s\n' "$password" | bash "$root/scripts/release.sh" "$new" "$work/release.key" "$work/site" \
    "$work/site/releases" >"$work/again.log" 2>&1; then
  fail "release.sh published $new twice"
fi
grep -q "already holds version $new" "$work/again.log" || fail "second release: $(cat "$work/again.log")"
[ "$(cd "$work/site" && find . -type f -exec sha256sum {} + | sort)" = "$before" ] ||
  fail "the refused release changed the site"
if printf '%s\n' "$password" | bash "$root/scripts/release.sh" 1.0.2 "$work/release.key" "$work/other-site" \
    "$work/site/releases" >"$work/wrong.log" 2>&1; then
  fail "release.sh published programs of $new as 1.0.2"
fi
grep -qF "reports \"kivo $new (linux/amd64)\", not \"kivo 1.0.2 (linux/amd64)\"" "$work/wrong.log" ||
  fail "wrong version: $(cat "$work/wrong.log")"
[ ! -e "$work/other-site" ] || fail "the refused release made $work/other-site"

# publish SITE: serves a copy of SITE.
publish() {
  find "$work/www" -mindepth 1 -delete
  cp -r "$1"/. "$work/www/"
}

# update_from_old OS ARCH ASSET OTHER_ASSET INSTALLED RUN...: the whole story
# on one platform; RUN... runs a program (the installed one is its last
# argument).
update_from_old() {
  local os=$1 arch=$2 asset=$3 other=$4 installed=$5
  shift 5
  local dir
  dir="$(dirname "$installed")"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$work/site-$old/releases/$asset" "$installed"
  chmod 755 "$installed"
  local said
  said="$(timeout 120 "$@" "$installed" version | tr -d '\r')"
  [ "$said" = "kivo $old ($os/$arch)" ] || fail "$os: release $old says \"$said\""

  # refused LABEL EXPECTED: an update from the site in www must fail with
  # EXPECTED and leave release 1.0.0 in place.
  refused() {
    if timeout 120 "$@" "$installed" update >"$work/out" 2>"$work/err"; then
      fail "$os, $label: the update went through: $(cat "$work/out")"
    fi
    grep -qxF "error: $expected" <(tr -d '\r' <"$work/err") ||
      fail "$os, $label: expected \"error: $expected\", got: $(cat "$work/err")"
    cmp -s "$installed" "$work/site-$old/releases/$asset" || fail "$os, $label: the installed program changed"
    [ "$(ls -A "$dir")" = "$(basename "$installed")" ] ||
      fail "$os, $label: left behind: $(ls -A "$dir")"
    said="$(timeout 120 "$@" "$installed" version | tr -d '\r')"
    [ "$said" = "kivo $old ($os/$arch)" ] || fail "$os, $label: afterwards it says \"$said\""
  }
  local label expected
  rm -rf "$work/bad" && cp -r "$work/site" "$work/bad"
  # One byte of the program changed; its signature is the real one.
  printf '\x00' | dd of="$work/bad/releases/$asset" bs=1 seek=4096 conv=notrunc status=none
  cmp -s "$work/bad/releases/$asset" "$work/site/releases/$asset" &&
    printf '\x01' | dd of="$work/bad/releases/$asset" bs=1 seek=4096 conv=notrunc status=none
  publish "$work/bad"
  label="tampered program" expected="verify binary: signature does not match" refused "$@"

  rm -rf "$work/bad" && cp -r "$work/site" "$work/bad"
  cp "$work/site/releases/$other" "$work/bad/releases/$asset"
  cp "$work/site/releases/$other.minisig" "$work/bad/releases/$asset.minisig"
  publish "$work/bad"
  label="the other platform's program" expected="verify binary: signature is not for file $asset" \
    refused "$@"

  rm -rf "$work/bad" && cp -r "$work/site" "$work/bad"
  cp "$work/site-$old/releases/$asset" "$work/site-$old/releases/$asset.minisig" "$work/bad/releases/"
  publish "$work/bad"
  label="release $old offered as $new" expected="verify binary: signature is not for version $new" \
    refused "$@"

  publish "$work/site"
  timeout 120 "$@" "$installed" update >"$work/out" 2>"$work/err" ||
    fail "$os: the update failed: $(cat "$work/err")"
  grep -qx "Updated to $new" <(tr -d '\r' <"$work/out") || fail "$os: update said: $(cat "$work/out")"
  cmp "$installed" "$work/site/releases/$asset" || fail "$os: the installed file is not the published one"
  said="$(timeout 120 "$@" "$installed" version | tr -d '\r')"
  [ "$said" = "kivo $new ($os/$arch)" ] || fail "$os: after the update it says \"$said\""
  timeout 120 "$@" "$installed" update >"$work/out" 2>"$work/err" ||
    fail "$os: the update after the update failed: $(cat "$work/err")"
  grep -qx "Already up to date." <(tr -d '\r' <"$work/out") || fail "$os: second update said: $(cat "$work/out")"
}

step "Linux: kivo update from $old to $new"
update_from_old linux amd64 "$linux" "$windows" "$work/linux/bin/kivo" env

step "Linux arm64 under qemu-user: kivo update from $old to $new"
qemu="$(command -v qemu-aarch64-static)" || fail "qemu-user is needed (bash scripts/install-deps.sh --arm64)"
update_from_old linux arm64 "$linux_arm64" "$linux" "$work/linux-arm64/bin/kivo" "$qemu"

step "Windows under Wine: kivo update from $old to $new"
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
update_from_old windows amd64 "$windows" "$linux" "$work/windows/bin/kivo.exe" "$wine"

step "the release scripts' refusals"
KIVO_RELEASE_TEST_PASSWORD="$password" bash "$root/tests/release/release_faults_test.sh" "$work" ||
  fail "release_faults_test.sh"

step "done"
echo "update test passed"
