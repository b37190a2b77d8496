#!/usr/bin/env bash
# Tests the portable Linux kivo the way a user of another distribution
# meets it, then runs the executable-level tests against it.
#
#   bash tests/release/portable_test.sh [BUILD_DIR]
#
# BUILD_DIR is a portable build tree (-DKIVO_PORTABLE=ON, as
# scripts/build-release.sh makes build-release/linux) with its default
# service addresses. Without it, the Linux release is built first
# (scripts/build-release.sh, Linux only) and build-release/linux tested.
# Needs root (unshare, chroot).
#
# 1. The dynamic section names the C library alone (scripts/check-portable.sh).
# 2. In a fresh mount and network namespace, BUILD_DIR/kivo runs chrooted
#    in a folder that holds only the C library, the loader, the program,
#    /etc/hosts (the status page's host on 127.0.0.1) and a signed-in
#    home, with the roots of a throw-away CA laid out as one distribution
#    or another. An HTTPS server with a certificate from that CA answers on
#    127.0.0.1:443 of the namespace. `kivo version` runs; `kivo status`
#    (an HTTPS GET of the compiled-in status page) succeeds with the roots
#    at Fedora's, Arch's and Debian's places (also with a stray hash-named
#    file beside Debian's bundle) and through SSL_CERT_FILE, and
#    with no roots at all fails with the clear error before any request
#    goes out.
# 3. The executable-level tests of the tree (the ones that run
#    BUILD_DIR/kivo as a process) pass against the portable program.
set -euo pipefail
if [ $# -gt 1 ] && [ "${1:-}" != "--inside" ]; then
  echo "usage: bash tests/release/portable_test.sh [BUILD_DIR]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
status_host=status.kivo.com  # the host of the default status page address

fail() { echo "portable_test: FAIL: $*" >&2; exit 1; }

# ---- Inside the namespaces: $2 the chroot folder, $3 the certificates.
if [ "${1:-}" = "--inside" ]; then
  jail="$2" certs="$3"
  ip link set lo up
  TLS_TEST_PORT=443 python3 "$root/testing/servers/tls_test_server.py" "$certs" server &
  server=$!
  trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do [ -f "$certs/ports" ] && break; sleep 0.1; done
  [ -f "$certs/ports" ] || fail "the HTTPS server did not start"

  # Runs kivo in the jail with a clean environment plus "$@" before "--".
  kivo() {
    local vars=()
    while [ "$1" != "--" ]; do vars+=("$1"); shift; done
    shift
    env -i HOME=/home/user "${vars[@]}" "$(command -v chroot)" "$jail" /kivo "$@" >"$certs/out" 2>"$certs/err"
  }
  lay_out() {  # $1: layout name; the roots placed for it
    rm -rf "$jail/etc/ssl" "$jail/etc/pki" "$jail/opt"
    case "$1" in
      fedora) install -D -m 0644 "$certs/ca.pem" "$jail/etc/pki/tls/certs/ca-bundle.crt" ;;
      arch) install -D -m 0644 "$certs/ca.pem" "$jail/etc/ssl/cert.pem" ;;
      debian)  # the hashed directory alone
        install -D -m 0644 "$certs/ca.pem" "$jail/etc/ssl/certs/$(openssl x509 -hash -noout -in "$certs/ca.pem").0" ;;
      debian-stray)  # the bundle, beside a stray hash-named file that is no certificate
        install -D -m 0644 "$certs/ca.pem" "$jail/etc/ssl/certs/ca-certificates.crt"
        echo "not a certificate" >"$jail/etc/ssl/certs/deadbeef.0" ;;
      variable) install -D -m 0644 "$certs/ca.pem" "$jail/opt/roots.pem" ;;
      none) ;;
    esac
  }

  lay_out none
  kivo -- version || fail "kivo version: status $?: $(cat "$certs/err")"
  grep -q . "$certs/out" || fail "kivo version printed nothing"
  echo "portable_test: kivo version runs: $(head -n 1 "$certs/out")"

  for layout in fedora arch debian debian-stray variable; do
    lay_out "$layout"
    vars=()
    [ "$layout" = variable ] && vars=(SSL_CERT_FILE=/opt/roots.pem)
    kivo "${vars[@]}" -- status || fail "$layout roots: kivo status: $(cat "$certs/err")"
    grep -q '"served"' "$certs/out" || fail "$layout roots: unexpected reply: $(cat "$certs/out")"
    echo "portable_test: HTTPS verified with the roots laid out as: $layout"
  done

  lay_out none
  : >"$certs/requests.log"
  if kivo -- status; then fail "no roots: kivo status succeeded"; fi
  want="error: request failed: GET https://$status_host/api/v1/summary: no trusted certificates found"
  [[ "$(cat "$certs/err")" == "$want"* ]] || fail "no roots: stderr is: $(cat "$certs/err")"
  [ ! -s "$certs/requests.log" ] || fail "no roots: a request reached the server"
  echo "portable_test: no roots: $(cat "$certs/err")"
  exit 0
fi

# ---- Outside: check, lay out the jail, enter the namespaces.
if [ $# -eq 0 ]; then
  out="$(mktemp -d)"
  KIVO_RELEASE_PLATFORMS=linux KIVO_RELEASE_BUILD_DIR="$root/build-release" \
    bash "$root/scripts/build-release.sh" "$out"
  rm -rf "$out"
  set -- "$root/build-release/linux"
fi
build="$(cd "$1" && pwd)"
program="$build/kivo"
[ -x "$program" ] || fail "no program at $program"
[ "$(id -u)" -eq 0 ] || fail "needs root (unshare and chroot)"

bash "$root/scripts/check-portable.sh" "$program"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
jail="$work/jail" certs="$work/certs"
mkdir -p "$jail" "$certs"

# The C library and the loader, at the paths the program names, and nothing else.
interpreter="$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')"
for lib in "$interpreter" $(ldd "$program" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p'); do
  install -D -m 0755 "$(readlink -f "$lib")" "$jail$lib"
done
install -m 0755 "$program" "$jail/kivo"
mkdir -p "$jail/etc" "$jail/tmp" "$jail/home/user/.config/kivo"
chmod 1777 "$jail/tmp"
echo "127.0.0.1 localhost $status_host" >"$jail/etc/hosts"
echo "hosts: files" >"$jail/etc/nsswitch.conf"
cat >"$jail/home/user/.config/kivo/auth.json" <<'JSON'
{"access_token": "portable-test", "company_id": "c1", "user_id": "u1", "email": "user@example.com", "cookie": "", "expires_at": "2099-01-01T00:00:00Z"}
JSON
echo "portable_test: the jail holds: $(cd "$jail" && find . -type f | sort | tr '\n' ' ')"

# A throw-away CA and the status page's certificate from it.
bash "$root/testing/servers/make_test_certificates.sh" "$certs" "DNS:$status_host"

unshare --mount --net --fork bash "$0" --inside "$jail" "$certs"

# The process-level tests, against this tree's own (portable) kivo.
echo "portable_test: executable-level tests against $program"
cmake --build "$build" --target kivo_e2e_tests kivo_update_tests kivo_short_limit kivo_fake_browser
"$build/kivo_e2e_tests"
"$build/kivo_update_tests" --gtest_filter='UpdateTest*'
echo "portable_test: passed"
