#!/usr/bin/env bash
# Times `kivo get` on big replies against curl (and curl | jq) fetching the
# same files from nginx on 127.0.0.1, and writes the figures to a results
# file.
#
# Usage: bench/http_bench.sh [path/to/kivo]
#   KIVO     the binary (default: build/kivo, or the first argument); for
#            the figures that matter, the release program
#            (scripts/build-release.sh)
#   RUNS     timed runs per command, after two warm-up runs (default 15)
#   CORPUS   corpus directory (default /tmp/kivo-bench-corpus; made when absent
#            by bench/make_corpus.py)
#   RESULTS  results file (default bench/http_bench_results.txt)
#   JQ_100M  set to 1 to also time curl | jq on the 100 MB file
#
# Wall times come from hyperfine: minimum and median of RUNS, kivo and curl
# measured in the same run. Peak RSS (/usr/bin/time %M, KiB) is the largest
# of three runs. Targets: kivo get within 1.7x the wall time of
# curl -o /dev/null for the 100 MB file and 1.5x for the 10 MB one, peak
# RSS at most the body size + 12 MiB. Packages: scripts/install-deps.sh
# --bench.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
kivo="${1:-${KIVO:-$root/build/kivo}}"
runs="${RUNS:-15}"
corpus="${CORPUS:-/tmp/kivo-bench-corpus}"
results="${RESULTS:-$root/bench/http_bench_results.txt}"
files=(expenses-10m.json expenses-100m.json)

for tool in nginx hyperfine curl jq python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh --bench)" >&2; exit 1; }
done
[ -x "$kivo" ] || { echo "no kivo binary at $kivo" >&2; exit 1; }

if [ ! -s "$corpus/expenses-100m.json" ]; then
  python3 "$root/bench/make_corpus.py" "$corpus" >&2
fi

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

# nginx in the foreground with a configuration of its own, serving the
# corpus as static files (sendfile, Content-Length) on a free port of
# 127.0.0.1; its logs and temporary files stay in the work folder.
port="$(free_port)"
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/json;
  client_body_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$port;
    root $corpus;
  }
}
CONF
start_background_server "$work/nginx/logs/stderr" nginx -p "$work/nginx" -e "$work/nginx/logs/error.log" -c "$work/nginx/nginx.conf"
wait_for_background_server "nginx" curl -sf -o /dev/null "http://127.0.0.1:$port/expenses-10m.json"
base="http://127.0.0.1:$port"

signed_in_home

# peak_rss COMMAND...: the largest peak RSS (KiB) of three runs.
peak_rss() {
  local peak=0 kb
  for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    kb=$(tail -n 1 "$work/rss")
    [ "$kb" -le "$peak" ] || peak=$kb
  done
  echo "$peak"
}
# times NAME COMMAND...: hyperfine's minimum and median (ms) of each command,
# one "min median" line per command, in order. Commands are shell strings.
times() {
  local name="$1"
  shift
  hyperfine --style none --warmup 2 --runs "$runs" -N --export-json "$work/$name.json" "$@" >/dev/null 2>&1 ||
    hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$name.json" "$@" >/dev/null
  python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%.1f %.1f" % (r["min"] * 1000, r["median"] * 1000))' "$work/$name.json"
}

{
  echo "# kivo get vs curl on a loopback nginx ($(date -u +%Y-%m-%dT%H:%M:%SZ))"
  echo "# $(uname -srm); $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $runs runs per command after 2 warm-ups"
  echo "# kivo: ${kivo#"$root"/}"
  printf '%-20s %-20s %10s %10s %10s\n' file command min_ms median_ms peak_KiB
} >"$results"

verdicts=()
for f in "${files[@]}"; do
  url="$base/$f"
  bytes=$(stat -c %s "$corpus/$f")

  # The output must be the whole document, re-indented (so longer); check once.
  printed=$("$kivo" get "$url" | wc -c)
  [ "$printed" -gt "$bytes" ] || { echo "kivo get $url printed only $printed bytes" >&2; exit 1; }

  commands=("$kivo get $url" "curl -s $url -o /dev/null")
  labels=("kivo get" "curl -o /dev/null")
  if [ "$f" != expenses-100m.json ] || [ "${JQ_100M:-}" = 1 ]; then
    commands+=("bash -c 'curl -s $url | jq . >/dev/null'")
    labels+=("curl | jq .")
  fi
  mapfile -t figures < <(times "${f%.json}" "${commands[@]}")
  kivo_kb=$(peak_rss "$kivo" get "$url")
  curl_kb=$(peak_rss curl -s "$url" -o /dev/null)
  for i in "${!labels[@]}"; do
    kb=-
    [ "$i" -ne 0 ] || kb=$kivo_kb
    [ "$i" -ne 1 ] || kb=$curl_kb
    read -r min median <<<"${figures[$i]}"
    printf '%-20s %-20s %10s %10s %10s\n' "$f" "${labels[$i]}" "$min" "$median" "$kb" >>"$results"
  done

  read -r kivo_min kivo_median <<<"${figures[0]}"
  read -r curl_min curl_median <<<"${figures[1]}"
  target=1.5
  [ "$f" != expenses-100m.json ] || target=1.7
  ratios=$(awk -v km="$kivo_min" -v kd="$kivo_median" -v cm="$curl_min" -v cd="$curl_median" -v t="$target" 'BEGIN {
    a = km / cm; b = kd / cd
    printf "min %.2fx, median %.2fx (target <= %sx: %s)", a, b, t, (a <= t && b <= t) ? "ok" : "MISSED" }')
  over_kb=$(( kivo_kb - bytes / 1024 ))
  rss_ok=$([ "$over_kb" -le $((12 * 1024)) ] && echo ok || echo MISSED)
  verdicts+=("# $f: kivo/curl wall $ratios; peak RSS body + ${over_kb} KiB (target <= 12 MiB: $rss_ok)")
done
printf '%s\n' "${verdicts[@]}" >>"$results"

cat "$results"
