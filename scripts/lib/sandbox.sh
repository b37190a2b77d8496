# Sourced by the scripts that run kivo-sandbox (scripts/try.sh, the sandbox
# end-to-end test): starts it in the background and waits until it serves.
#
#   start_sandbox BUILD_DIR LOG_FILE [kivo-sandbox options...]
#
# Sets sandbox_pid. Returns once the sandbox has printed its "Press Ctrl-C"
# line, that is once every server listens. Fails, with the sandbox's output
# on stderr, when it exits first or is not ready within
# KIVO_SANDBOX_START_SECONDS (default 20).
#
#   stop_sandbox
#
# Ends the sandbox started last, if any, and waits for it; safe to call
# twice and from an EXIT trap.
#
#   headless_browser_in BIN_DIR PID_FILE
#
# Puts the tests' headless Chromium wrapper into BIN_DIR under the first
# name kivo looks for (google-chrome-stable), noting the browser's process
# id in PID_FILE (the wrapper and Debian's launcher exec, so it is the
# browser's).
#
#   close_headless_browser PID_FILE
#
# Ends that browser, which kivo leaves open after a login, as for a user.

sandbox_pid=""

start_sandbox() {
  local build="$1" log="$2"
  shift 2
  # Emptied here, before the start, so that the ready line of an earlier
  # sandbox logged to the same file is never taken for this one's.
  : >"$log"
  "$build/kivo-sandbox" "$@" >>"$log" 2>&1 &
  sandbox_pid=$!
  local tenths=$(( ${KIVO_SANDBOX_START_SECONDS:-20} * 10 ))
  local i
  for ((i = 0; i < tenths; i++)); do
    grep -q '^Press Ctrl-C' "$log" && return 0
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then
      wait "$sandbox_pid" 2>/dev/null || true
      sandbox_pid=""
      echo "kivo-sandbox exited before it was ready:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "kivo-sandbox was not ready after ${KIVO_SANDBOX_START_SECONDS:-20} s:" >&2
  cat "$log" >&2
  stop_sandbox
  return 1
}

stop_sandbox() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=""
  fi
}

sandbox_lib_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

headless_browser_in() {
  local bin="$1" pidfile="$2"
  mkdir -p "$bin"
  printf '#!/bin/sh\necho $$ >"%s"\nexec "%s" "$@"\n' "$pidfile" \
    "$sandbox_lib_root/testing/browser/chromium-headless.sh" >"$bin/google-chrome-stable"
  chmod +x "$bin/google-chrome-stable"
}

close_headless_browser() {
  if [ -f "$1" ]; then kill "$(cat "$1")" 2>/dev/null || true; fi
}
