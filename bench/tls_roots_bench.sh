#!/usr/bin/env bash
# The cost of one small HTTPS call with the trusted roots laid out two ways:
# a hashed directory (Debian's /etc/ssl/certs: each certificate is read when
# a chain needs it) and a bundle file alone (Fedora's or Arch's layout: the
# whole bundle is parsed on every run). Each layout holds this machine's
# roots plus a throw-away CA that signs a local server's certificate; kivo
# is pointed at it with SSL_CERT_DIR or SSL_CERT_FILE, the other variable
# naming nothing, and curl with --capath or --cacert as the reference.
#
# Usage: bench/tls_roots_bench.sh [KIVO...]   (default: build/kivo)
#   RUNS  runs per command (default 100)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || set -- "$root/build/kivo"
runs="${RUNS:-100}"
for tool in hyperfine curl openssl python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh --test --release)" >&2; exit 1; }
done

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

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
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work" && exec openssl s_server -quiet -accept "127.0.0.1:$port" -cert server.pem \
   -key server.key -WWW) >"$work/server.log" 2>&1 &
server=$!
url="https://127.0.0.1:$port/small"
for _ in $(seq 100); do curl -s -o /dev/null --cacert "$work/ca.pem" "$url" && break; sleep 0.05; done

export HOME="$work/home"
mkdir -p "$HOME/.config/kivo"
printf '%s\n' '{"access_token":"t","company_id":"c","user_id":"u","email":"e","cookie":"","expires_at":"2099-01-01T00:00:00Z"}' \
  >"$HOME/.config/kivo/auth.json"
chmod 600 "$HOME/.config/kivo/auth.json"

args=()
for kivo in "$@"; do
  [ -x "$kivo" ] || { echo "no kivo binary at $kivo" >&2; exit 1; }
  hashed="env SSL_CERT_DIR=$work/hashed SSL_CERT_FILE=$work/none.pem $kivo get $url"
  bundle="env SSL_CERT_FILE=$work/bundle.pem SSL_CERT_DIR=$work/none $kivo get $url"
  $hashed >/dev/null && $bundle >/dev/null || { echo "$kivo get $url failed" >&2; exit 1; }
  args+=(-n "$kivo: hashed directory" "$hashed" -n "$kivo: bundle only" "$bundle")
done
hyperfine -N --warmup 5 --runs "$runs" --style basic --export-markdown "$work/table.md" \
  -n "curl --capath (plus its built-in bundle)" "curl -s -o /dev/null --capath $work/hashed $url" \
  -n "curl --cacert (bundle only)" "curl -s -o /dev/null --cacert $work/bundle.pem --capath $work/none $url" \
  "${args[@]}" >&2
cat "$work/table.md"
