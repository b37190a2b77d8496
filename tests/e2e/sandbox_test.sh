#!/usr/bin/env bash
# The kivo and kivo-sandbox of the "sandbox" preset ($1, their build
# folder) together, as a user meets them: start the sandbox on its default
# ports, `kivo login` in headless Chromium (--auto-sign-in), then every
# query command of the help screen must print valid JSON, and the two
# generic commands and `update` must work against it.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/sandbox.sh"
work=$(mktemp -d)
cleanup() {
  stop_sandbox
  close_headless_browser "$work/browser.pid"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
# kivo finds the headless browser first on the PATH.
headless_browser_in "$work/bin" "$work/browser.pid"
export HOME="$work/home" PATH="$work/bin:$PATH"
kivo="$build/kivo"

start_sandbox "$build" "$work/sandbox.log" --auto-sign-in
"$build/kivo-sandbox" --help | grep -q -- '--port-base N' || { echo "FAIL: --help" >&2; exit 1; }

"$kivo" login >"$work/login.out"
grep -q '^Logged in as ' "$work/login.out" || { cat "$work/login.out" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
json_of() {  # command words... ; the output when it is valid JSON
  local out
  out=$("$kivo" "$@" 2>&1) || { fail "kivo $*: $out"; return 0; }
  jq . >/dev/null 2>&1 <<<"$out" || fail "kivo $*: not JSON: ${out:0:200}"
  printf '%s' "$out"
}
expense=$(json_of expenses | jq -r '.[0].id')
employee=$(json_of people | jq -r '.[0].id')
card=$(json_of cards | jq -r '.[0].id')
wallet=wal_travel

# Every command line of the help screen: "  name [<placeholder>]  help".
ran=0 others=0
while read -r name placeholder; do
  case "$name" in login|logout|whoami|get|bff|version|update) others=$((others + 1)); continue ;; esac
  case "$placeholder" in
    '<card-id>') arg=$card ;;
    '<wallet-id>') arg=$wallet ;;
    '<employee-id>'|'<emp-id>') arg=$employee ;;
    '<'*) arg=$expense ;;
    *) arg="" ;;
  esac
  json_of "$name" ${arg:+"$arg"} >/dev/null
  ran=$((ran + 1))
done < <("$kivo" help 2>&1 | sed -n 's/^  \([a-z][a-z0-9-]*\)\( <[^>]*>\)\{0,1\}.*/\1\2/p')
# Each line the help screen lists was read above: a query, or one of the others.
listed=$("$kivo" help 2>&1 | grep -c '^  ')
[ $((ran + others)) -eq "$listed" ] || fail "expected the $((listed - others)) listed query commands, ran $ran"
json_of entity-name >/dev/null
json_of get /rest/v1/user | jq -e '.companyId' >/dev/null || fail "get /rest/v1/user"
json_of bff people.employeeTable.getRowData "{\"employeeId\": \"$employee\"}" \
  | jq -e ".id == \"$employee\"" >/dev/null || fail "bff with input"
out=$("$kivo" expense-details no-such-expense 2>&1) && fail "unknown ID succeeded"
grep -q 'NOT_FOUND' <<<"$out" || fail "unknown ID: $out"

# The download site publishes this kivo, signed with the build's key: an
# update from a copy verifies and replaces the copy.
cp "$kivo" "$work/kivo-copy"
stop_sandbox
start_sandbox "$build" "$work/sandbox.log" --release-version 9.9.9
"$work/kivo-copy" update >"$work/update.out" 2>&1 || fail "update: $(cat "$work/update.out")"
grep -q '^Updated to 9.9.9$' "$work/update.out" || fail "update: $(cat "$work/update.out")"

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)" >&2; exit 1; fi
echo "sandbox checks passed ($ran query commands)"
