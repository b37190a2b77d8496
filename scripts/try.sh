#!/usr/bin/env bash
# Shows kivo working on this machine, no account needed: installs what the
# build needs, builds kivo and kivo-sandbox (the Kivo service on 127.0.0.1
# with one demo company) with the CMake preset "sandbox", starts the
# sandbox, signs in with `kivo login` and runs a short tour of commands,
# then stops the sandbox again.
#
# The tour runs with a throw-away home directory, so it never touches a
# session of yours. Without a display the browser runs headless; with one
# you see it open the sandbox's sign-in page and sign the demo user in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --browser
cmake --preset sandbox >/dev/null
cmake --build --preset sandbox

source scripts/lib/sandbox.sh
kivo="$PWD/build-sandbox/kivo"
work=$(mktemp -d)
cleanup() {
  stop_sandbox
  # kivo leaves the browser of the login open; a headless one nobody sees
  # is closed here.
  close_headless_browser "$work/browser.pid"
  rm -rf "$work"
}
trap cleanup EXIT

# kivo looks for Chrome on the PATH by the names google-chrome-stable,
# google-chrome, chromium; without a display the first of them is the
# headless wrapper of the tests, which starts Debian's chromium.
mkdir -p "$work/home" "$work/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless_browser_in "$work/bin" "$work/browser.pid"
fi

start_sandbox build-sandbox "$work/sandbox.log" --auto-sign-in
echo
cat "$work/sandbox.log"

# Runs one kivo command in the tour's home, showing it as typed.
tour() {
  echo
  echo "\$ kivo $*"
  HOME="$work/home" PATH="$work/bin:$PATH" "$kivo" "$@"
}
tour login
tour whoami
echo
echo "\$ kivo expenses | head -n 24"
HOME="$work/home" "$kivo" expenses >"$work/expenses.json"
head -n 24 "$work/expenses.json"
echo "  ... ($(grep -c '^    "status"' "$work/expenses.json") expenses in all)"
first=$(grep -m1 -o '"id": "[^"]*"' "$work/expenses.json" | cut -d'"' -f4)
tour expense-details "$first"
echo
echo "\$ kivo cards | head -n 12"
HOME="$work/home" "$kivo" cards >"$work/cards.json"
head -n 12 "$work/cards.json"
echo "  ..."
tour bff navigation.getEntityName
echo
echo "That was kivo-sandbox on 127.0.0.1. To run it yourself:"
echo "  build-sandbox/kivo-sandbox --auto-sign-in &   # see --help"
echo "  build-sandbox/kivo login && build-sandbox/kivo expenses"
