#!/usr/bin/env bash
# Checks that a portable kivo is one static program that takes nothing from
# the system it runs on:
#   - no program interpreter and no NEEDED entry: the kernel starts it
#     directly and no shared library is loaded;
#   - no function of the C library's name service switch linked in
#     (getaddrinfo, gethostbyname, getservbyname, getpwnam, getpwuid, their
#     relatives and glibc's own __nss_ functions): in a static program they
#     load the host's NSS modules at run time, built for another C library.
#     The symbol table shows them, so PROGRAM is checked before it is
#     stripped. The link map the build writes beside it (PROGRAM.map)
#     records the same inclusion as the linker's warning "Using 'X' in
#     statically linked applications", with the object that asked for it:
#     it is read too, and printed on a failure.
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

nss='getaddrinfo|getnameinfo|gethost(byname2?|byaddr|ent)|getserv(byname|byport|ent)'
nss+='|getproto(byname|bynumber|ent)|getpw(nam|uid|ent)|getgr(nam|gid|ent|ouplist)|initgroups'
nss+='|getsp(nam|ent)|getnet(byname|byaddr|ent)|getrpc(byname|bynumber|ent)|getaliasbyname'
nss="^(($nss)(_r)?|_?_nss_.*)\$"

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
found="$(readelf -sW "$program" | awk 'NR > 3 { sub(/@.*/, "", $8); print $8 }' |
         grep -E "$nss" | sort -u | tr '\n' ' ' || true)"
map="$program.map"
linked=""
if [ -f "$map" ]; then
  # One line per archive member, "member <- object (symbol)": the member
  # linked in and the reference that pulled it in. Those pulled in by
  # another part of the C library are left out: the first outside reference
  # is the cause.
  linked="$(awk '/^Archive member included/ { on = 1; next }
                 on && /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { exit }
                 on && /^[^ ]/ { member = $1; if (NF > 1) { sub(/^[^ ]+ +/, ""); print member " <- " $0 }; next }
                 on && /^ +[^ ]/ { sub(/^ +/, ""); print member " <- " $0 }' "$map" |
            grep -E "\\((${nss//[\^\$]/})\\)\$" | grep -v -E '<- [^ ]*libc\.a\(' || true)"
else
  say "no link map at $map: only the symbol table is checked"
fi
if [ -n "$found" ] || [ -n "$linked" ]; then
  say "$program links name service functions of the C library: $found"
  [ -z "$linked" ] || { say "pulled in by (link map):"; echo "$linked" >&2; }
  status=1
fi

[ $status -ne 0 ] || say "$program is static: no interpreter, no shared library, no name service function"
exit $status
