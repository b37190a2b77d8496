#!/usr/bin/env bash
# The release scripts' trusted comment (release_comment in
# scripts/lib/release-key.sh) against the C++ writer that the sandbox uses
# and `kivo update` checks, run as the build's kivo-release-comment:
#
#   bash scripts/lib/release_comment_test.sh BUILD_DIR
#
# Same text for each asset, version and time of the table, and the tool's
# refusals of wrong arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="$1/kivo-release-comment"
[ -x "$tool" ] || { echo "no kivo-release-comment in $1" >&2; exit 1; }
# shellcheck source=scripts/lib/release-key.sh
source "$here/release-key.sh"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# asset, version, signing time
rows=(
  "kivo-linux-amd64 1.0.0 1765000000"
  "kivo-linux-arm64 1.0.1 0"
  "kivo-windows-amd64.exe 2.10.3-rc.1 4102444800"
)
for row in "${rows[@]}"; do
  read -r asset version seconds <<<"$row"
  want="$("$tool" "$asset" "$version" "$seconds")" || fail "$row: the tool failed"
  got="$(release_comment "$asset" "$version" "$seconds")"
  [ "$got" = "$want" ] || fail "$row: the scripts write \"$got\", the C++ writer \"$want\""
  [ "$want" = "timestamp:$seconds file:$asset version:$version" ] ||
    fail "$row: the C++ writer wrote \"$want\""
done

# Without a time both take the current one.
before=$(date +%s)
now_tool="$("$tool" kivo-linux-amd64 1.0.0)"
now_script="$(release_comment kivo-linux-amd64 1.0.0)"
after=$(date +%s)
for said in "$now_tool" "$now_script"; do
  seconds="${said#timestamp:}"
  seconds="${seconds%% *}"
  if ! { [ "${said#timestamp:"$seconds" }" = "file:kivo-linux-amd64 version:1.0.0" ] &&
    [ "$seconds" -ge "$before" ] && [ "$seconds" -le "$after" ]; }; then
    fail "without a time, \"$said\" is not stamped between $before and $after"
  fi
done

# Wrong arguments: a usage line and status 2, nothing on standard output.
bad=(
  ""
  "kivo-linux-amd64"
  "kivo-linux-amd64 1.0.0 soon"
  "kivo-linux-amd64 1.0.0 17x"
  "kivo-linux-amd64 1.0.0 1 extra"
)
for args in "${bad[@]}"; do
  status=0
  # shellcheck disable=SC2086  # the row's words are the arguments
  out="$("$tool" $args 2>"$errors")" || status=$?
  err="$(cat "$errors")"
  [ $status -eq 2 ] || fail "\"$args\": status $status, not 2"
  [ -z "$out" ] || fail "\"$args\": printed \"$out\""
  [[ "$err" == usage:* ]] || fail "\"$args\": said \"$err\""
done

if [ $failures -ne 0 ]; then
  echo "release_comment_test: $failures failure(s)" >&2
  exit 1
fi
echo "release_comment_test: passed"
