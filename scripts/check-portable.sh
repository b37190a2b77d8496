#!/usr/bin/env bash
# Checks that a portable kivo is one static program that takes nothing from
# the system it runs on:
#   - no program interpreter and no NEEDED entry: the kernel starts it
#     directly and no shared library is loaded;
#   - no function of the C library's name service switch linked in
#     (getaddrinfo, gethostbyname, getservbyname, getpwnam, getpwuid and
#     their relatives): in a static program they load the host's NSS
#     modules at run time, built for another C library. Every one of them
#     brings glibc's NSS machinery (__nss_* and _nss_* functions), which the
#     symbol table shows, so PROGRAM is checked before it is stripped. The
#     link map the build writes beside it (PROGRAM.map) names each member of
#     the C library linked in and the object that asked for it: the same
#     inclusions the linker warns of ("Using 'X' in statically linked
#     applications"), recorded even when a build did not relink. A program
#     may define such a name itself without the name service switch
#     (cmake/portable_no_nss.cc); then no member of the C library is linked
#     for it, and it is shown as the program's own.
#   bash scripts/check-portable.sh PROGRAM
# Works for every architecture (readelf reads any ELF file).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bash scripts/check-portable.sh PROGRAM" >&2
  exit 2
fi
program="$1"
say() { echo "check-portable: $*" >&2; }
status=0

public='getaddrinfo|freeaddrinfo|getnameinfo|gethost(byname2?|byaddr|ent)|getserv(byname|byport|ent)'
public+='|getproto(byname|bynumber|ent)|getpw(nam|uid|ent)|getgr(nam|gid|ent|ouplist)|initgroups'
public+='|getsp(nam|ent)|getnet(byname|byaddr|ent)|getrpc(byname|bynumber|ent)|getaliasbyname'
public="($public)(_r)?"
machinery="_?_nss_[A-Za-z0-9_]*"

readelf -h "$program" >/dev/null || { say "$program is not an ELF program"; exit 1; }
say "$program: $(readelf -hW "$program" | sed -n 's/^ *Machine: *//p'), $(readelf -hW "$program" | sed -n 's/^ *Type: *//p')"
say "$program: runs on Linux from version $(readelf -nW "$program" | sed -n 's/.*OS: Linux, ABI: *//p') on"

interpreter="$(readelf -lW "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')"
if [ -n "$interpreter" ]; then
  say "$program asks for a program interpreter: $interpreter"
  status=1
fi
needed="$(readelf -dW "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
if [ -n "$needed" ]; then
  say "$program needs shared libraries: $needed"
  status=1
fi

if ! readelf -SW "$program" | grep -q '\.symtab'; then
  say "$program has no symbol table (stripped?): check it before stripping"
  status=1
fi
symbols="$(readelf -sW "$program" | awk 'NR > 3 { sub(/@.*/, "", $8); print $8 }' | sort -u)"
own="$(grep -x -E "$public" <<<"$symbols" | tr '\n' ' ' || true)"
nss_found="$(grep -x -E "$machinery" <<<"$symbols" | head -n 5 | tr '\n' ' ' || true)"
map="$program.map"
from_libc=""
if [ -f "$map" ]; then
  # One line per archive member, "member <- object (symbol)": the member
  # linked in and the reference that pulled it in. The C library's members
  # for a name service function are the fault; of those, the ones an object
  # outside the C library asked for are the cause.
  from_libc="$(awk '/^Archive member included/ { on = 1; next }
                    on && /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { exit }
                    on && /^[^ ]/ { member = $1; if (NF > 1) { sub(/^[^ ]+ +/, ""); print member " <- " $0 }; next }
                    on && /^ +[^ ]/ { sub(/^ +/, ""); print member " <- " $0 }' "$map" |
               grep -E "^[^ ]*libc\.a\(.* \(($public|$machinery)\)\$" || true)"
elif [ -n "$own" ]; then
  say "no link map at $map to tell where these come from: $own"
  status=1
fi
if [ -n "$nss_found" ] || [ -n "$from_libc" ]; then
  say "$program links the C library's name service switch: ${nss_found:-(see below)}..."
  causes="$(grep -v -E '<- [^ ]*libc\.a\(' <<<"$from_libc" || true)"
  [ -z "$from_libc" ] || { say "pulled in by (link map):"; echo "${causes:-$from_libc}" >&2; }
  status=1
elif [ -n "$own" ]; then
  say "$program defines these lookups itself, without the name service switch: $own"
fi

[ $status -ne 0 ] || say "$program is static: no interpreter, no shared library, no name service function"
exit $status
