#!/usr/bin/env bash
# The cost of one small HTTPS call with the trusted roots laid out three
# ways: a hashed directory (each certificate read when a chain needs it), a
# bundle file alone (Fedora's or Arch's layout: kivo indexes it and decodes
# only the roots a chain asks for) and both (Debian's layout). Each holds
# this machine's roots plus a throw-away CA that signs a local server's
# certificate; kivo is pointed at them with SSL_CERT_DIR and SSL_CERT_FILE
# (a variable naming nothing where a layout has no such part), and curl
# with --capath or --cacert as the reference.
#
# Usage: bench/tls_roots_bench.sh [KIVO...]   (default: build/kivo)
#   RUNS  runs per command (default 100)
# For the release program: KIVO_RELEASE_PLATFORMS=linux bash
# scripts/build-release.sh OUT, then pass build-release/linux/kivo.
#
# Prints hyperfine's table, then for each kivo the minimum and median of
# each layout and the goals: the bundle within 1.2x of the hashed directory
# and at most a third of curl --cacert with the same bundle. The machine's
# load is printed with them: compare figures of a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || set -- "$root/build/kivo"
runs="${RUNS:-100}"
for tool in hyperfine curl openssl python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh --test --release)" >&2; exit 1; }
done

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

bash "$root/testing/servers/make_test_certificates.sh" "$work" IP:127.0.0.1

# The two layouts of the same roots.
mkdir "$work/hashed"
cp -L /etc/ssl/certs/*.pem "$work/hashed/" 2>/dev/null || true
cp "$work/ca.pem" "$work/hashed/kivo-bench-ca.pem"
openssl rehash "$work/hashed" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" >"$work/bundle.pem"
echo "# roots: $(grep -c 'BEGIN CERT' "$work/bundle.pem") certificates," \
     "$(find "$work/hashed" -name '*.[0-9]' | wc -l) hash names"

# openssl's own server, one connection at a time, answering GET /small
# from a file: fast enough not to hide the client's costs.
echo '{"served":true}' >"$work/small"
port=$(free_port)
start_background_server "$work/server.log" env -C "$work" openssl s_server -quiet \
  -accept "127.0.0.1:$port" -cert signed.pem -key signed.key -WWW
url="https://127.0.0.1:$port/small"
wait_for_background_server "openssl s_server" curl -s -o /dev/null --cacert "$work/ca.pem" "$url"

signed_in_home

args=()
for kivo in "$@"; do
  [ -x "$kivo" ] || { echo "no kivo binary at $kivo" >&2; exit 1; }
  hashed="env SSL_CERT_DIR=$work/hashed SSL_CERT_FILE=$work/none.pem $kivo get $url"
  bundle="env SSL_CERT_FILE=$work/bundle.pem SSL_CERT_DIR=$work/none $kivo get $url"
  both="env SSL_CERT_FILE=$work/bundle.pem SSL_CERT_DIR=$work/hashed $kivo get $url"
  $hashed >/dev/null && $bundle >/dev/null && $both >/dev/null ||
    { echo "$kivo get $url failed" >&2; exit 1; }
  args+=(-n "$kivo: hashed directory" "$hashed" -n "$kivo: bundle only" "$bundle"
         -n "$kivo: bundle and hashed directory" "$both")
done
echo "# load before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 5 --runs "$runs" --style basic --export-markdown "$work/table.md" \
  --export-json "$work/times.json" \
  -n "curl --capath (plus its built-in bundle)" "curl -s -o /dev/null --capath $work/hashed $url" \
  -n "curl --cacert (bundle only)" "curl -s -o /dev/null --cacert $work/bundle.pem --capath $work/none $url" \
  "${args[@]}" >&2
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/table.md"
python3 - "$work/times.json" <<'PY'
import json, statistics, sys
results = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
def figures(name):
    t = results[name]
    return min(t) * 1000, statistics.median(t) * 1000
curl_min, curl_median = figures("curl --cacert (bundle only)")
print()
print("| command | min | median |")
print("|---|---|---|")
for name in results:
    lo, mid = figures(name)
    print(f"| {name} | {lo:.1f} ms | {mid:.1f} ms |")
print()
for name in results:
    if not name.endswith(": bundle only"):
        continue
    kivo = name[: -len(": bundle only")]
    b_min, b_median = figures(name)
    h_min, h_median = figures(kivo + ": hashed directory")
    print(f"{kivo}: bundle / hashed directory: {b_min / h_min:.2f}x min, "
          f"{b_median / h_median:.2f}x median (goal 1.2x)")
    print(f"{kivo}: bundle / curl --cacert: {b_min / curl_min:.2f} min, "
          f"{b_median / curl_median:.2f} median (goal 0.33)")
PY
