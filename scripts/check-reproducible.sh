#!/usr/bin/env bash
# Checks that the release programs are reproducible:
#
#   bash scripts/check-reproducible.sh [VERSION]
#
# clones the current commit twice into two different temporary folders,
# builds the release assets in each with scripts/build-release.sh (the
# second time later, under another time zone, locale and umask), and
# compares kivo-linux-amd64 and kivo-windows-amd64.exe byte for byte, and
# their BUILDINFO (commit, build date, Debian package versions: each build
# first brings its packages to Debian's current versions, so a security
# update between the two shows here, by name, rather than as a mystery
# difference in the programs). Prints
# the two SHA-256 digests of each program; a difference fails the check and
# is shown with diffoscope when it is installed (else the first differing
# bytes). Only committed work is built. The temporary folders are removed
# when the programs match and kept for a look when they do not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
version=${1:-}
assets=(kivo-linux-amd64 kivo-windows-amd64.exe)

bash "$root/scripts/install-deps.sh" --reproducible

commit="$(git -C "$root" rev-parse HEAD)"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "$0: note: uncommitted changes are not part of the check; building $commit" >&2
fi
# A compiler cache could hand the second build the first one's objects and
# hide a difference.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

work="$(mktemp -d)"
sources=("$work/first/kivo" "$work/second-build/src/kivo")
outputs=("$work/first/out" "$work/second-build/out")

build() {
  local i=$1 start
  start=$(date +%s)
  git clone -q --no-checkout "$root" "${sources[$i]}"
  git -C "${sources[$i]}" checkout -q --detach "$commit"
  (cd "${sources[$i]}" && bash scripts/build-release.sh "${outputs[$i]}" ${version:+"$version"})
  echo "build $((i + 1)) in ${sources[$i]}: $(($(date +%s) - start)) s"
}

build 0
(umask 0002; export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8; build 1)

status=0
for asset in "${assets[@]}"; do
  first="${outputs[0]}/$asset" second="${outputs[1]}/$asset"
  sha256sum "$first" "$second"
  if ! cmp -s "$first" "$second"; then
    status=1
    echo "$asset differs between the two builds" >&2
    if command -v diffoscope >/dev/null; then
      diffoscope "$first" "$second" >&2 || true
    else
      cmp -l "$first" "$second" | head -20 >&2 || true
      echo "(install diffoscope for a readable comparison)" >&2
    fi
  fi
done

if ! cmp -s "${outputs[0]}/BUILDINFO" "${outputs[1]}/BUILDINFO"; then
  status=1
  echo "BUILDINFO differs between the two builds:" >&2
  diff "${outputs[0]}/BUILDINFO" "${outputs[1]}/BUILDINFO" >&2 || true
fi

if [ $status -eq 0 ]; then
  rm -rf "$work"
  echo "reproducible: ${assets[*]} and BUILDINFO are identical in both builds of $commit"
else
  echo "not reproducible; both builds are kept in $work" >&2
fi
exit $status
