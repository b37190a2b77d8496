#!/usr/bin/env bash
# Runs the Linux release programs in the root file systems their users have:
#
#   bash tests/release/roots_test.sh [PROGRAM...]
#   bash tests/release/roots_test.sh --make-roots   # only make the cached roots
#
# PROGRAM is a release program (kivo-linux-amd64, kivo-linux-arm64); its
# processor is read from its ELF header. Without one, the Linux release is
# built with scripts/build-release.sh (amd64 and arm64, in build-release/ as the
# portable test builds it, so after that test nothing is compiled again) and
# every kivo-linux-* asset it makes is tested. The programs must carry the
# project's version and the default service addresses, as release builds do.
# Needs root (debootstrap, unshare, mount, chroot); skips without it.
#
# The roots:
#   bullseye, bookworm, trixie  Debian 11, 12, 13: debootstrap --variant=minbase
#                               with ca-certificates, made once and kept in
#                               KIVO_ROOTS_CACHE (default ~/.cache/kivo-roots),
#                               each run working on an overlay of its own
#   empty                       the program, /etc/hosts, /etc/resolv.conf and
#                               the CA bundle /etc/ssl/cert.pem, nothing else
#   musl                        the same plus musl's loader and C library
#                               (Debian's musl package), no glibc at all
# The amd64 program runs in each; the arm64 one in the empty root under
# qemu-aarch64-static (copied into the root).
#
# The checks, in a fresh mount and network namespace whose loopback serves
# the status page's host (status.kivo.com, the compiled-in address) over
# HTTPS on port 443 with a certificate from a throw-away CA, and DNS on
# 127.0.0.1:53 (dnsmasq, knowing that one name):
#   version       `kivo version` prints "kivo <version> (linux/<arch>)"
#   whoami        `kivo whoami` with HOME an empty folder: the not-logged-in
#                 error, status 1
#   status-hosts  `kivo status` with a session succeeds over HTTPS, the CA
#                 installed the system's own way (update-ca-certificates in
#                 the Debian roots, /etc/ssl/cert.pem in the bare ones), the
#                 name in /etc/hosts; the DNS server is asked nothing for it
#   status-dns    the same with the name only in DNS: /etc/hosts lacks it,
#                 /etc/resolv.conf names 127.0.0.1, and the DNS server is asked
# Every check runs in every root; the end is a table of all of them and the
# status is 1 when any failed. Prints the time taken by each root made and
# by the whole run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=scripts/lib/background_server.sh
source "$root/scripts/lib/background_server.sh"
status_host=status.kivo.com  # the host of the default status page address
suites=(bullseye bookworm trixie)
mirror=http://deb.debian.org/debian
cache="${KIVO_ROOTS_CACHE:-$HOME/.cache/kivo-roots}"

say() { echo "roots_test: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }

# ---- Inside the namespaces: $2 the work folder, $3 the roots cache, $4 the
# expected version, then ARCH=PROGRAM pairs.
if [ "${1:-}" = "--inside" ]; then
  work="$2" cache="$3" version="$4"
  shift 4
  certs="$work/certs"
  ip link set lo up

  trap stop_background_servers EXIT
  start_background_server - env TLS_TEST_PORT=443 python3 "$root/testing/servers/tls_test_server.py" "$certs" signed
  wait_for_background_server "the HTTPS server" test -f "$certs/ports" || fail "the HTTPS server did not start"
  : >"$work/dns.log"
  start_background_server "$work/dnsmasq.out" \
    dnsmasq --no-daemon --no-resolv --no-hosts --port=53 --listen-address=127.0.0.1 \
    --bind-interfaces --address="/$status_host/127.0.0.1" --pid-file= --user=root \
    --log-queries --log-facility="$work/dns.log"
  wait_for_background_server "dnsmasq" grep -q 'started' "$work/dns.log" ||
    fail "dnsmasq did not start: $(cat "$work/dnsmasq.out" "$work/dns.log")"

  results=() failures=0
  # record ROOT ARCH CHECK VERDICT [DETAIL]
  record() {
    results+=("$(printf '%-9s %-6s %-13s %s' "$1" "$2" "$3" "$4${5:+: $5}")")
    [ "$4" = pass ] || failures=$((failures + 1))
  }
  first_line() { head -n 1 "$1" | cut -c 1-160; }

  # run JAIL HOME COMMAND...: runs COMMAND in JAIL with only HOME and PATH
  # set; its output in $work/out and $work/err, its status in $rc.
  run() {
    local jail=$1 home=$2
    shift 2
    rc=0
    env -i HOME="$home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      "$(command -v timeout)" 60 "$(command -v chroot)" "$jail" "$@" >"$work/out" 2>"$work/err" || rc=$?
  }
  # queries: how many DNS queries for the status host arrived so far.
  queries() { grep -c "query\[[A-Z]*\] $status_host from" "$work/dns.log" || true; }
  requests() { grep -c "^GET /api/v1/summary " "$certs/requests.log" 2>/dev/null || true; }

  # checks NAME ARCH JAIL COMMAND...: the four checks of one program in one
  # root; COMMAND runs the program.
  checks() {
    local name=$1 arch=$2 jail=$3
    shift 3
    local want="kivo $version (linux/$arch)"
    run "$jail" /home/empty "$@" version
    if [ $rc -eq 0 ] && [ "$(cat "$work/out")" = "$want" ] && [ ! -s "$work/err" ]; then
      record "$name" "$arch" version pass
    else
      record "$name" "$arch" version FAIL "status $rc, out \"$(first_line "$work/out")\", err \"$(first_line "$work/err")\""
    fi

    want="error: not logged in — run: kivo login"
    run "$jail" /home/empty "$@" whoami
    if [ $rc -eq 1 ] && [ ! -s "$work/out" ] && [ "$(cat "$work/err")" = "$want" ]; then
      record "$name" "$arch" whoami pass
    else
      record "$name" "$arch" whoami FAIL "status $rc, out \"$(first_line "$work/out")\", err \"$(first_line "$work/err")\""
    fi

    local via asked_before served_before asked served
    for via in hosts dns; do
      if [ $via = hosts ]; then
        echo "127.0.0.1 localhost $status_host" >"$jail/etc/hosts"
      else
        echo "127.0.0.1 localhost" >"$jail/etc/hosts"
      fi
      echo "nameserver 127.0.0.1" >"$jail/etc/resolv.conf"
      asked_before=$(queries) served_before=$(requests)
      run "$jail" /home/user "$@" status
      asked=$(($(queries) - asked_before)) served=$(($(requests) - served_before))
      local why=""
      if [ $rc -ne 0 ]; then
        why="status $rc, err \"$(first_line "$work/err")\""
      elif ! grep -q '"served"' "$work/out"; then
        why="unexpected reply \"$(first_line "$work/out")\""
      elif [ "$served" -ne 1 ]; then
        why="the server saw $served requests for the summary"
      elif [ $via = hosts ] && [ "$asked" -ne 0 ]; then
        why="the name is in /etc/hosts, yet DNS was asked $asked times"
      elif [ $via = dns ] && [ "$asked" -eq 0 ]; then
        why="the DNS server was never asked for $status_host"
      fi
      if [ -z "$why" ]; then
        record "$name" "$arch" "status-$via" pass
      else
        record "$name" "$arch" "status-$via" FAIL "$why"
      fi
    done
  }

  # homes JAIL: an empty home and a signed-in one.
  homes() {
    mkdir -p "$1/home/empty" "$1/home/user/.config/kivo"
    cat >"$1/home/user/.config/kivo/auth.json" <<'JSON'
{"access_token": "roots-test", "company_id": "c1", "user_id": "u1", "email": "user@example.com", "cookie": "", "expires_at": "2099-01-01T00:00:00Z"}
JSON
  }
  program_for() {  # ARCH: the program of that processor, or nothing
    local pair
    for pair in "${programs[@]}"; do
      [ "${pair%%=*}" = "$1" ] && echo "${pair#*=}"
    done
    true
  }
  programs=("$@")
  amd64="$(program_for amd64)" arm64="$(program_for arm64)"

  # The Debian roots: the cached root under an overlay, so that the cache
  # stays as debootstrap left it; the CA added as a local one.
  for suite in "${suites[@]}"; do
    [ -n "$amd64" ] || break
    jail="$work/roots/$suite"
    mkdir -p "$jail" "$work/overlay/$suite/upper" "$work/overlay/$suite/work"
    if ! mount -t overlay overlay -o "lowerdir=$cache/$suite,upperdir=$work/overlay/$suite/upper,workdir=$work/overlay/$suite/work" \
        "$jail" 2>"$work/mount.err"; then
      say "no overlay ($(cat "$work/mount.err")); copying the $suite root"
      cp -a "$cache/$suite/." "$jail/"
    fi
    [ -c "$jail/dev/null" ] || { : >"$jail/dev/null"; mount --bind /dev/null "$jail/dev/null"; }
    install -D -m 0644 "$certs/ca.pem" "$jail/usr/local/share/ca-certificates/kivo-test-ca.crt"
    run "$jail" /root update-ca-certificates
    [ $rc -eq 0 ] || fail "$suite: update-ca-certificates: status $rc: $(cat "$work/out" "$work/err")"
    install -D -m 0755 "$amd64" "$jail/usr/local/bin/kivo"
    homes "$jail"
    checks "$suite" amd64 "$jail" /usr/local/bin/kivo
  done

  # The bare roots, laid out by the outer part.
  if [ -n "$amd64" ]; then
    for bare in empty musl; do
      homes "$work/roots/$bare"
      checks "$bare" amd64 "$work/roots/$bare" /kivo
    done
  fi
  if [ -n "$arm64" ]; then
    homes "$work/roots/empty"
    checks empty arm64 "$work/roots/empty" /qemu-aarch64-static /kivo-arm64
  fi

  echo
  printf '%s\n' "root      arch   check         verdict" "${results[@]}"
  echo
  [ "$failures" -eq 0 ] || fail "$failures of ${#results[@]} checks failed"
  exit 0
fi

# The Debian roots. Each is made in a folder of its own and renamed into
# place once debootstrap has finished and its key is written, so a root in
# the cache is always a whole one; a half one from an interrupted run is
# removed. debootstrap runs in a mount namespace of its own, so that a run
# cut short leaves nothing mounted in it. A lock keeps two runs apart: the
# one that makes the roots, and the one that uses them until it ends.
# The roots are made side by side (their downloads and dpkg's writes
# overlap), each in debootstrap's two stages with dpkg told not to sync
# every file between them: a root lost to a crash is made again anyway.
make_roots() {  # LOG_FOLDER
  local logs="$1" suite maker makers=()
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  flock -w 3600 9 || fail "another run holds $cache/.lock"
  rm -rf --one-file-system "$cache"/*.partial
  root_key() { echo "suite=$1 arch=amd64 variant=minbase include=ca-certificates mirror=$mirror"; }
  make_root() {  # SUITE
    local partial="$cache/$1.partial" began=$SECONDS
    local unsafe="$partial/etc/dpkg/dpkg.cfg.d/kivo-roots-unsafe-io"
    unshare --mount --fork debootstrap --foreign --variant=minbase --include=ca-certificates \
      --arch=amd64 "$1" "$partial" "$mirror" || return 1
    echo force-unsafe-io >"$unsafe"
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      unshare --mount --fork chroot "$partial" /debootstrap/debootstrap --second-stage || return 1
    rm -f "$unsafe" "$partial"/var/cache/apt/archives/*.deb
    root_key "$1" >"$partial/.kivo-root-key"
    mv "$partial" "$cache/$1"
    say "made the $1 root in $((SECONDS - began)) s ($(du -sh "$cache/$1" | cut -f1))"
  }
  for suite in "${suites[@]}"; do
    [ "$(cat "$cache/$suite/.kivo-root-key" 2>/dev/null)" = "$(root_key "$suite")" ] && continue
    rm -rf --one-file-system "$cache/$suite"
    say "making the $suite root in $cache/$suite (once; later runs reuse it)"
    make_root "$suite" >"$logs/debootstrap-$suite.log" 2>&1 &
    makers+=("$suite=$!")
  done
  for maker in "${makers[@]}"; do
    suite="${maker%%=*}"
    if ! wait "${maker#*=}"; then
      tail -n 20 "$logs/debootstrap-$suite.log" >&2
      fail "debootstrap of $suite failed"
    fi
    tail -n 1 "$logs/debootstrap-$suite.log" >&2
  done
}

# Only the roots (scripts/test.sh makes them in the background while other
# stages run). The lock above ends with this process.
if [ "${1:-}" = "--make-roots" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    say "SKIP: making the roots needs root (debootstrap, unshare, chroot)"
    exit 0
  fi
  bash "$root/scripts/install-deps.sh" --roots
  logs="$(mktemp -d)"
  make_roots "$logs"
  rm -rf "$logs"
  exit 0
fi

# ---- Outside: the programs, the roots, then the namespaces.
started=$SECONDS
if [ "$(id -u)" -ne 0 ]; then
  say "SKIP: needs root (debootstrap, unshare, mount and chroot); run it as root"
  exit 0
fi
bash "$root/scripts/install-deps.sh" --roots

work="$(mktemp -d)"
finish() {
  local status=$?
  if [ $status -eq 0 ]; then rm -rf --one-file-system "$work"; else say "its files are in $work"; fi
}
trap finish EXIT

if [ $# -eq 0 ]; then
  KIVO_RELEASE_PLATFORMS="linux linux-arm64" KIVO_RELEASE_BUILD_DIR="$root/build-release" \
    bash "$root/scripts/build-release.sh" "$work/assets"
  set -- "$work"/assets/kivo-linux-*
fi
programs=()
for program in "$@"; do
  [ -f "$program" ] || fail "no program at $program"
  machine="$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')"
  case "$machine" in
    *X86-64) arch=amd64 ;;
    AArch64) arch=arm64 ;;
    *) fail "$program: a program for \"$machine\"; amd64 and arm64 are tested" ;;
  esac
  programs+=("$arch=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")
done
version="$(sed -n 's/^set(KIVO_VERSION "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")"
say "testing ${programs[*]} (version $version)"

make_roots "$work"

# A throw-away CA and the status page's certificate from it.
mkdir -p "$work/certs"
bash "$root/testing/servers/make_test_certificates.sh" "$work/certs" "DNS:$status_host"

# The bare roots: the empty one, and the musl one with musl's loader (which
# is its C library too) where musl programs look for it.
for bare in empty musl; do
  jail="$work/roots/$bare"
  mkdir -p "$jail/etc/ssl"
  install -m 0644 "$work/certs/ca.pem" "$jail/etc/ssl/cert.pem"
  for pair in "${programs[@]}"; do
    case "${pair%%=*}" in
      amd64) install -m 0755 "${pair#*=}" "$jail/kivo" ;;
      arm64) [ $bare = empty ] || continue
        install -m 0755 "${pair#*=}" "$jail/kivo-arm64"
        install -m 0755 "$(command -v qemu-aarch64-static)" "$jail/qemu-aarch64-static" ;;
    esac
  done
done
musl_loader=/lib/ld-musl-x86_64.so.1
install -D -m 0755 "$(readlink -f "$musl_loader")" "$work/roots/musl$musl_loader"
if chroot "$work/roots/musl" "$musl_loader" >/dev/null 2>"$work/musl.err"; then :; fi
grep -q "^musl libc" "$work/musl.err" || fail "musl's loader does not run in the musl root: $(cat "$work/musl.err")"
for bare in empty musl; do
  say "the $bare root holds: $(cd "$work/roots/$bare" && find . -type f | sort | tr '\n' ' ')"
done

unshare --mount --net --fork bash "$0" --inside "$work" "$cache" "$version" "${programs[@]}"
say "passed in $((SECONDS - started)) s"
