# shellcheck shell=bash
# Sourced by the scripts that serve something on 127.0.0.1 for a while (the
# release tests, the Windows test, the benchmarks): a server started in the
# background, waited for until it answers, and ended with the script.
#
#   start_background_server LOG COMMAND [ARG...]
#
# Runs COMMAND in the background with its standard output and error going
# to LOG ("-": left where the script's own go), and notes its process id in
# background_server_pid and in the list that stop_background_servers ends.
#
#   wait_for_background_server WHAT CHECK [ARG...]
#
# Runs CHECK every 0.05 s until it succeeds, that is until the server
# started last is ready (its port written, its port answering...). Fails,
# saying "WHAT did not start" and showing LOG, when that server ends first
# or CHECK has not succeeded within KIVO_SERVER_START_SECONDS (default 10).
#
#   stop_background_servers
#
# Ends every server started here and waits for each; safe to call twice.
# The scripts call it from their EXIT trap, beside their own clean-up.

background_server_pid=""
background_server_log=""
background_server_pids=()

start_background_server() {
  background_server_log="$1"
  shift
  if [ "$background_server_log" = "-" ]; then
    "$@" &
  else
    "$@" >"$background_server_log" 2>&1 &
  fi
  background_server_pid=$!
  background_server_pids+=("$background_server_pid")
}

wait_for_background_server() {
  local what="$1"
  shift
  local tries=$(( ${KIVO_SERVER_START_SECONDS:-10} * 20 ))
  local i
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    kill -0 "$background_server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$what did not start" >&2
  if [ "$background_server_log" != "-" ] && [ -f "$background_server_log" ]; then
    cat "$background_server_log" >&2
  fi
  return 1
}

stop_background_servers() {
  local pid
  for pid in "${background_server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  background_server_pids=()
}
