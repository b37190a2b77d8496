# Sourced by the scripts that run Windows programs under Wine
# (scripts/test-windows.sh, scripts/release.sh, the release update test).
#
#   find_wine
#
# Prints the path of the Wine loader to run a 64-bit program with: Debian's
# wine64 package has it in /usr/lib/wine, the wine package adds
# /usr/bin/wine. Fails, with a line on stderr, when neither is installed.
#
#   end_wine PREFIX
#
# Ends every Wine process of the Wine prefix PREFIX and waits until its
# wineserver has gone, so that nothing writes into the prefix any more: a
# script calls it before it removes a prefix it made (a wineserver that
# outlives its prefix complains later that it "could not save registry
# branch"). Quiet; does nothing when no Wine is installed, PREFIX is empty
# or nothing runs there.

find_wine() {
  local wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)" || {
    echo "no Wine loader found (Debian package wine64)" >&2
    return 1
  }
  printf '%s\n' "$wine"
}

end_wine() {
  local prefix="${1:-}" wine
  [ -n "$prefix" ] && [ -d "$prefix" ] || return 0
  wine="$(find_wine 2>/dev/null)" || return 0
  local wineserver
  wineserver="$(dirname "$wine")/wineserver"
  [ -x "$wineserver" ] || wineserver="$(command -v wineserver)" || return 0
  WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" timeout 60 "$wineserver" -w >/dev/null 2>&1 || true
}
