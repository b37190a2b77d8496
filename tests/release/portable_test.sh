#!/usr/bin/env bash
# Tests the portable Linux programs the way a user of another distribution
# meets them, then runs the executable-level tests against the one built
# for this machine.
#
#   bash tests/release/portable_test.sh [BUILD_DIR...]
#
# Each BUILD_DIR is a portable build tree (-DKIVO_PORTABLE=ON, as
# scripts/build-release.sh makes build-release/linux and
# build-release/linux-arm64) with its default service addresses; its
# program's architecture says how it runs: directly, or under qemu-user
# (Debian's qemu-user-static, called by name: the kernel need not know
# qemu). Without BUILD_DIR, the Linux releases of both architectures are
# built first (scripts/build-release.sh, Linux only) and their trees
# tested. Needs root (unshare, chroot).
#
# For each program:
# 1. It is static: no interpreter, no shared library, no function of the C
#    library's name service switch (scripts/check-portable.sh).
# 2. In a fresh mount and network namespace it runs chrooted in a folder
#    that holds no library at all: the program (and qemu for another
#    architecture), /etc/hosts (the status page's host on 127.0.0.1, found
#    by c-ares there), a signed-in home, an OpenSSL configuration that
#    would break every TLS call if it were read (at the path compiled into
#    Debian's OpenSSL and through OPENSSL_CONF), and the roots of a
#    throw-away CA laid out as one distribution or another. An HTTPS server
#    with a certificate from that CA answers on 127.0.0.1:443. `kivo
#    version` prints "kivo <version> (linux/<arch>)"; `kivo get` without
#    its path is a usage error; `kivo whoami` without HOME fails with the
#    home error; `kivo status` (an HTTPS GET of the compiled-in status page)
#    succeeds with the roots at Fedora's, Arch's and Debian's places (also
#    with a stray hash-named file beside Debian's bundle) and through
#    SSL_CERT_FILE, and with no roots at all fails with the clear
#    error before any request goes out.
# 3. For the program of this machine's architecture, the executable-level
#    tests of its tree (the ones that run BUILD_DIR/kivo as a process) pass
#    against it.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  for arg in "$@"; do
    [ -d "$arg" ] || { echo "usage: bash tests/release/portable_test.sh [BUILD_DIR...]" >&2; exit 2; }
  done
fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=scripts/lib/background_server.sh
source "$root/scripts/lib/background_server.sh"
status_host=status.kivo.com  # the host of the default status page address

fail() { echo "portable_test: FAIL: $*" >&2; exit 1; }

# ---- Inside the namespaces: $2 the chroot folder, $3 the certificates, $4
# the line `kivo version` must print, $5 the emulator in the jail or "".
if [ "${1:-}" = "--inside" ]; then
  jail="$2" certs="$3" version_line="$4" emulator="$5"
  ip link set lo up
  start_background_server - env TLS_TEST_PORT=443 python3 "$root/testing/servers/tls_test_server.py" "$certs" signed
  trap stop_background_servers EXIT
  wait_for_background_server "the HTTPS server" test -f "$certs/ports" || fail "the HTTPS server did not start"

  # Runs kivo in the jail with an environment of HOME and "$@" before "--";
  # "-" in place of the variables: no HOME either.
  kivo() {
    local vars=(HOME=/home/user)
    [ "$1" != "-" ] || { vars=(); shift; }
    while [ "$1" != "--" ]; do vars+=("$1"); shift; done
    shift
    env -i "${vars[@]}" "$(command -v chroot)" "$jail" $emulator /kivo "$@" >"$certs/out" 2>"$certs/err"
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
  [ "$(cat "$certs/out")" = "$version_line" ] || fail "kivo version printed: $(cat "$certs/out")"
  echo "portable_test: kivo version: $(cat "$certs/out")"

  # Commands that fail before any request: status 1 and their one error line.
  while IFS='|' read -r name env args want; do
    # shellcheck disable=SC2086
    if kivo $env -- $args; then fail "$name: kivo $args succeeded"; else code=$?; fi
    [ $code -eq 1 ] && [ "$(cat "$certs/err")" = "$want" ] ||
      fail "$name: status $code, stderr: $(cat "$certs/err")"
    echo "portable_test: $name: $want"
  done <<'CASES'
usage error|  |get|error: usage: kivo get <path>
no HOME|-|whoami|error: get home dir: $HOME is not defined
CASES

  # HTTPS with the roots in each distribution's place (and a configuration
  # of OpenSSL that would break it, if read).
  for layout in fedora arch debian debian-stray variable config-variable; do
    lay_out "${layout#config-}"
    vars=()
    [ "${layout#config-}" = variable ] && vars=(SSL_CERT_FILE=/opt/roots.pem)
    [ "$layout" = config-variable ] && vars+=(OPENSSL_CONF=/etc/openssl-broken.cnf)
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

# ---- Outside: for each tree, check, lay out the jail, enter the namespaces.
if [ $# -eq 0 ]; then
  out="$(mktemp -d)"
  KIVO_RELEASE_PLATFORMS="linux linux-arm64" KIVO_RELEASE_BUILD_DIR="$root/build-release" \
    bash "$root/scripts/build-release.sh" "$out"
  rm -rf "$out"
  set -- "$root/build-release/linux" "$root/build-release/linux-arm64"
fi
[ "$(id -u)" -eq 0 ] || fail "needs root (unshare and chroot)"
native="$(dpkg --print-architecture)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The architectures: the ELF machine name, the processor word of `kivo
# version`, and the qemu-user program that runs it on another machine.
machines='
AArch64|arm64|qemu-aarch64-static
Advanced Micro Devices X86-64|amd64|qemu-x86_64-static'

for tree in "$@"; do
  build="$(cd "$tree" && pwd)"
  program="$build/kivo"
  [ -x "$program" ] || fail "no program at $program"
  machine="$(readelf -hW "$program" | sed -n 's/^ *Machine: *//p')"
  IFS='|' read -r _ arch qemu < <(grep "^$machine|" <<<"$machines") || fail "$program: unknown machine $machine"
  version="$(sed -n 's/^KIVO_VERSION:STRING=//p' "$build/CMakeCache.txt")"
  echo "portable_test: linux/$arch: $program"

  bash "$root/scripts/check-portable.sh" "$program"

  jail="$work/$arch/jail" certs="$work/$arch/certs"
  mkdir -p "$jail" "$certs"
  emulator=""
  if [ "$arch" != "$native" ]; then
    install -m 0755 "$(command -v "$qemu")" "$jail/$qemu"
    emulator="/$qemu"
  fi
  install -m 0755 "$program" "$jail/kivo"
  mkdir -p "$jail/etc" "$jail/tmp" "$jail/home/user/.config/kivo"
  chmod 1777 "$jail/tmp"
  echo "127.0.0.1 localhost $status_host" >"$jail/etc/hosts"
  cat >"$jail/home/user/.config/kivo/auth.json" <<'JSON'
{"access_token": "portable-test", "company_id": "c1", "user_id": "u1", "email": "user@example.com", "cookie": "", "expires_at": "2099-01-01T00:00:00Z"}
JSON
  # OpenSSL configurations that activate a provider module that is not
  # there: read, they leave OpenSSL without any algorithm.
  for conf in usr/lib/ssl/openssl.cnf etc/openssl-broken.cnf; do
    mkdir -p "$(dirname "$jail/$conf")"
    cat >"$jail/$conf" <<'CNF'
openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
missing = missing_sect
[missing_sect]
module = /nonexistent/kivo-missing-provider.so
activate = 1
CNF
  done
  echo "portable_test: the jail holds: $(cd "$jail" && find . -type f | sort | tr '\n' ' ')"

  # A throw-away CA and the status page's certificate from it.
  bash "$root/testing/servers/make_test_certificates.sh" "$certs" "DNS:$status_host"

  unshare --mount --net --fork bash "$0" --inside "$jail" "$certs" "kivo $version (linux/$arch)" "$emulator"

  # The process-level tests, against this tree's own (portable) kivo.
  if [ "$arch" = "$native" ]; then
    echo "portable_test: executable-level tests against $program"
    cmake --build "$build" --target kivo_e2e_tests kivo_update_tests kivo_update_system_tests \
      kivo_short_limit kivo_fake_browser
    "$build/kivo_e2e_tests"
    "$build/kivo_update_tests" --gtest_filter='UpdateTest*'
    "$build/kivo_update_system_tests" --gtest_filter='UpdateTest*'
  fi
done
echo "portable_test: passed"
