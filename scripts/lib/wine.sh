# Sourced by the scripts that run Windows programs under Wine
# (scripts/test-windows.sh, scripts/release.sh, the release update test).
#
#   find_wine
#
# Prints the path of the Wine loader to run a 64-bit program with: Debian's
# wine64 package has it in /usr/lib/wine, the wine package adds
# /usr/bin/wine. Fails, with a line on stderr, when neither is installed.

find_wine() {
  local wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)" || {
    echo "no Wine loader found (Debian package wine64)" >&2
    return 1
  }
  printf '%s\n' "$wine"
}
