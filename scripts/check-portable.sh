#!/usr/bin/env bash
# Checks that a portable kivo needs nothing of the machine but the C
# library: its dynamic section names no library other than libc.so.6 (and
# the loader), and no symbol asks for a newer C library than the one the
# README and the Debian package promise (KIVO_PORTABLE_MIN_GLIBC in
# cmake/portable.cmake).
#   bash scripts/check-portable.sh PROGRAM
# Prints the libraries and the highest GLIBC_ version; fails on either fault.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: bash scripts/check-portable.sh PROGRAM" >&2
  exit 2
fi
program="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
promised="$(sed -n 's/^set(KIVO_PORTABLE_MIN_GLIBC "\([^"]*\)")/\1/p' "$root/cmake/portable.cmake")"

needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
unexpected="$(echo "$needed" | grep -v -x -E 'libc\.so\.6|ld-linux-x86-64\.so\.2' || true)"
highest="$(readelf -W --dyn-syms "$program" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' |
           sort -u -V | tail -n 1)"
echo "check-portable: $program needs: $(echo "$needed" | tr '\n' ' ')" >&2
echo "check-portable: highest C library version referenced: GLIBC_$highest (promised: $promised)" >&2

status=0
if [ -n "$unexpected" ]; then
  echo "check-portable: $program needs libraries besides the C library: $(echo "$unexpected" | tr '\n' ' ')" >&2
  status=1
fi
if [ -z "$promised" ] || [ "$(printf '%s\n%s\n' "$highest" "$promised" | sort -V | tail -n 1)" != "$promised" ]; then
  echo "check-portable: $program asks for GLIBC_$highest, newer than the promised $promised; symbols:" >&2
  readelf -W --dyn-syms "$program" | grep "GLIBC_$highest" >&2 || true
  status=1
fi
exit $status
