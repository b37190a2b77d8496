#!/usr/bin/env bash
# Tests scripts/lib/background_server.sh with small stand-in servers (sleep
# and sh, no network): ready after a while, ended before ready, never
# ready, and every server ended by stop_background_servers.
#
#   bash scripts/lib/background_server_test.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/lib/background_server.sh
source "$here/background_server.sh"
work="$(mktemp -d)"
trap 'stop_background_servers; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
running() { kill -0 "$1" 2>/dev/null; }
ended() {  # PID: gone within two seconds (it may be stopping)
  local i
  for ((i = 0; i < 40; i++)); do running "$1" || return 0; sleep 0.05; done
  return 1
}

# Each row: name, the server's shell command (run in $work), the limit in
# seconds, whether the wait succeeds, the longest the wait may take (s), and
# a text the error output must hold ("" for none).
rows=(
  "ready after a while|sleep 0.3; echo 4242 >port; exec sleep 300|5|yes|3|"
  "ended before ready|echo cannot bind; exit 3|5|no|3|cannot bind"
  "never ready|echo listening nowhere; exec sleep 300|1|no|4|listening nowhere"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name command limit succeeds longest says <<<"$row"
  rm -f "$work/port"
  start_background_server "$work/log" sh -c "cd '$work' && $command"
  pid="$background_server_pid"
  start=$SECONDS
  status=0
  KIVO_SERVER_START_SECONDS=$limit wait_for_background_server "the $name server" \
    test -s "$work/port" 2>"$work/err" || status=$?
  took=$((SECONDS - start))
  if [ "$succeeds" = yes ]; then
    [ $status -eq 0 ] || fail "$name: the wait failed: $(cat "$work/err")"
    [ "$(cat "$work/port" 2>/dev/null)" = 4242 ] || fail "$name: returned before the port was written"
    running "$pid" || fail "$name: the server is not running after the wait"
  else
    [ $status -ne 0 ] || fail "$name: the wait succeeded"
    grep -qx "the $name server did not start" "$work/err" || fail "$name: said: $(cat "$work/err")"
    grep -q "$says" "$work/err" || fail "$name: the server's output is not shown: $(cat "$work/err")"
  fi
  [ $took -le "$longest" ] || fail "$name: the wait took $took s (at most $longest)"
done

# Every server started is ended, and a second stop is harmless; a server
# started with "-" writes where the caller's output goes.
start_background_server "$work/log" sleep 300
first="$background_server_pid"
start_background_server - sh -c 'echo on the terminal; exec sleep 300' >"$work/terminal"
second="$background_server_pid"
wait_for_background_server "the second server" grep -q 'on the terminal' "$work/terminal" ||
  fail "a server started with - did not write to the caller's output"
start=$SECONDS
stop_background_servers
[ $((SECONDS - start)) -le 3 ] || fail "stop_background_servers waited for the servers to end by themselves"
ended "$first" || fail "the first of two servers still runs after stop_background_servers"
ended "$second" || fail "the second of two servers still runs after stop_background_servers"
stop_background_servers || fail "a second stop_background_servers failed"

if [ $failures -ne 0 ]; then
  echo "background_server_test: $failures failure(s)" >&2
  exit 1
fi
echo "background_server_test: passed"
