#!/usr/bin/env bash
# Times `kivo get` on big replies against curl (and curl | jq) fetching the
# same files from a local static server, and writes the figures to a
# results file.
#
# Usage: bench/http_bench.sh [path/to/kivo]
#   KIVO     the binary (default: build/kivo, or the first argument)
#   RUNS     runs per command; the best wall time is kept (default 7)
#   CORPUS   corpus directory (default /tmp/kivo-bench-corpus; made when absent
#            by bench/make_corpus.py)
#   RESULTS  results file (default bench/http_bench_results.txt)
#   JQ_100M  set to 1 to also time curl | jq on the 100 MB file
#
# Wall time is the best of RUNS; peak RSS (/usr/bin/time %M, KiB) is the
# largest seen over the runs. Targets: kivo get at most 2x the wall time of
# curl -o /dev/null, and peak RSS at most the body size + 12 MiB.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
kivo="${1:-${KIVO:-$root/build/kivo}}"
runs="${RUNS:-7}"
corpus="${CORPUS:-/tmp/kivo-bench-corpus}"
results="${RESULTS:-$root/bench/http_bench_results.txt}"
files=(expenses-10m.json expenses-100m.json)

for tool in curl jq python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh --test)" >&2; exit 1; }
done
[ -x "$kivo" ] || { echo "no kivo binary at $kivo" >&2; exit 1; }

if [ ! -s "$corpus/expenses-100m.json" ]; then
  python3 "$root/bench/make_corpus.py" "$corpus" >&2
fi

# shellcheck source=scripts/lib/background_server.sh
source "$root/scripts/lib/background_server.sh"
work="$(mktemp -d)"
cleanup() {
  stop_background_servers
  rm -rf "$work"
}
trap cleanup EXIT

# A static server on 127.0.0.1 at a free port; it sends Content-Length.
start_background_server - python3 -u -c '
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
print(srv.server_address[1], flush=True)
srv.serve_forever()
' "$corpus" >"$work/port"
wait_for_background_server "the static server" test -s "$work/port"
port="$(cat "$work/port")"
base="http://127.0.0.1:$port"

# Credentials under a scratch home, valid for years.
export HOME="$work/home"
mkdir -p "$HOME/.config/kivo"
printf '%s\n' '{"access_token":"t","company_id":"c","user_id":"u","email":"e","cookie":"","expires_at":"2099-01-01T00:00:00Z"}' \
  >"$HOME/.config/kivo/auth.json"
chmod 600 "$HOME/.config/kivo/auth.json"

# measure LABEL COMMAND...: best wall time (ms) and peak RSS (KiB) over RUNS.
best_ms=0
peak_kb=0
measure() {
  best_ms=""
  peak_kb=0
  for _ in $(seq "$runs"); do
    local start end ms kb
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    end=$EPOCHREALTIME
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) * 1000 }')
    kb=$(tail -n 1 "$work/rss")
    if [ -z "$best_ms" ] || awk -v a="$ms" -v b="$best_ms" 'BEGIN { exit !(a < b) }'; then best_ms=$ms; fi
    if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
  done
}

{
  echo "# kivo get vs curl on a local static server ($(date -u +%Y-%m-%dT%H:%M:%SZ))"
  echo "# $(uname -srm); $(nproc) cores; runs per command: $runs (best wall, peak RSS)"
  echo "# kivo: $kivo"
  printf '%-20s %-28s %10s %10s\n' file command wall_ms peak_KiB
} >"$results"

verdicts=()
for f in "${files[@]}"; do
  url="$base/$f"
  bytes=$(stat -c %s "$corpus/$f")

  # The output must be the whole document, re-indented (so longer); check once.
  printed=$("$kivo" get "$url" | wc -c)
  [ "$printed" -gt "$bytes" ] || { echo "kivo get $url printed only $printed bytes" >&2; exit 1; }

  measure "$kivo" get "$url"
  kivo_ms=$best_ms
  kivo_kb=$peak_kb
  printf '%-20s %-28s %10s %10s\n' "$f" "kivo get" "$kivo_ms" "$kivo_kb" >>"$results"

  measure curl -s "$url" -o /dev/null
  curl_ms=$best_ms
  printf '%-20s %-28s %10s %10s\n' "$f" "curl -o /dev/null" "$curl_ms" "$peak_kb" >>"$results"

  if [ "$f" != expenses-100m.json ] || [ "${JQ_100M:-}" = 1 ]; then
    measure bash -c 'curl -s "$1" | jq . >/dev/null' _ "$url"
    printf '%-20s %-28s %10s %10s\n' "$f" "curl | jq ." "$best_ms" "$peak_kb" >>"$results"
  fi

  ratio=$(awk -v k="$kivo_ms" -v c="$curl_ms" 'BEGIN { printf "%.2f", k / c }')
  over_kb=$(( kivo_kb - bytes / 1024 ))
  time_ok=$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0) ? "ok" : "MISSED" }')
  rss_ok=$([ "$over_kb" -le $((12 * 1024)) ] && echo ok || echo MISSED)
  verdicts+=("# $f: kivo/curl wall ${ratio}x (target <= 2x: $time_ok); peak RSS body + ${over_kb} KiB (target <= 12 MiB: $rss_ok)")
done
printf '%s\n' "${verdicts[@]}" >>"$results"

cat "$results"
