#!/usr/bin/env bash
# Cross-builds kivo.exe and its tests for Windows and runs them under Wine,
# in a Wine prefix of their own inside the build directory.
#   bash scripts/test-windows.sh [BUILD_DIR [test arguments...]]
# BUILD_DIR defaults to build-windows; test arguments such as
# --gtest_filter=... go to both test programs (unit, then end to end).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-windows}"
shift || true

# Optimised, with line tables only (-g1), as the Linux test trees are.
KIVO_WINDOWS_TARGETS="kivo kivo_tests kivo_e2e_tests kivo_test_child" \
  bash scripts/build-windows.sh "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

# shellcheck source=scripts/lib/wine.sh
source scripts/lib/wine.sh
# shellcheck source=scripts/lib/background_server.sh
source scripts/lib/background_server.sh
wine="$(find_wine)"
export WINEPREFIX="$PWD/$build_dir/wine-prefix"
export WINEDEBUG=-all
# However this script ends, no Wine process of the prefix outlives it.
trap 'end_wine "$WINEPREFIX"' EXIT
# Wine turns a Linux program's arguments into UTF-16 by the locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
fi

version="$(timeout 120 "$wine" "$build_dir/kivo.exe" version)"
if [ "$version" != "kivo 1.0.0 (windows/amd64)" ]; then
  echo "kivo.exe version printed: $version" >&2
  exit 1
fi
# Only Windows' own DLLs may remain.
dlls="$(x86_64-w64-mingw32-objdump -p "$build_dir/kivo.exe" | sed -n 's/.*DLL Name: //p' | sort -u)"
echo "kivo.exe imports: $(echo $dlls)"
for dll in $dlls; do
  case "$(tr '[:upper:]' '[:lower:]' <<<"$dll")" in
    advapi32.dll|bcrypt.dll|crypt32.dll|kernel32.dll|msvcrt.dll|secur32.dll|shell32.dll|user32.dll|ws2_32.dll|iphlpapi.dll|normaliz.dll) ;;
    *) echo "kivo.exe needs a DLL Windows does not have: $dll" >&2; exit 1 ;;
  esac
done

# HTTPS servers for the certificate tests, on this side of Wine (Windows
# programs share the machine's loopback), all for localhost: from a
# throw-away CA (which the tests add to the trusted roots of this prefix's
# user and take out again) one certificate sent alone, the same sent with
# the CA, and an expired one; and a self-signed one (RSA keys, as the
# Windows test has always used). The tests find the folder in
# KIVO_TEST_TLS_DIR and the servers' ports in its file "ports".
tls_dir="$PWD/$build_dir/tls-test"
rm -rf "$tls_dir"
mkdir -p "$tls_dir"
bash testing/servers/make_test_certificates.sh --rsa "$tls_dir" DNS:localhost
start_background_server - python3 testing/servers/tls_test_server.py "$tls_dir" signed chain expired self-signed
trap 'stop_background_servers; end_wine "$WINEPREFIX"' EXIT
wait_for_background_server "the TLS test server" test -f "$tls_dir/ports"
export KIVO_TEST_TLS_DIR="Z:$tls_dir"

# The watchdog: a test program that prints nothing for $idle_limit seconds
# is taken to hang (gtest prints each test's name as it starts it and its
# result as it ends), and is killed with a message naming the test it was
# in, so that a hang costs minutes rather than CI's whole time limit.
idle_limit="${KIVO_TEST_IDLE_LIMIT:-300}"
run_watched() {  # NAME LOG COMMAND...
  local name="$1" log="$2"
  shift 2
  : >"$log"
  "$@" >"$log" 2>&1 &
  local pid=$!
  tail -f -n +1 --pid="$pid" "$log" &
  local tailer=$! size last=-1 quiet=0 test
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    size="$(stat -c %s "$log")"
    if [ "$size" != "$last" ]; then
      last="$size"
      quiet=0
      continue
    fi
    quiet=$((quiet + 5))
    if [ "$quiet" -ge "$idle_limit" ]; then
      test="$(grep -a '^\[ RUN      \]' "$log" | tail -n 1 | sed 's/^\[ RUN      \] *//' | tr -d '\r')"
      echo "watchdog: $name printed nothing for $idle_limit s and was killed;" \
        "the last test it started: ${test:-none}" >&2
      kill -KILL "$pid" 2>/dev/null || true
      end_wine "$WINEPREFIX"
      wait "$pid" 2>/dev/null || true
      wait "$tailer" 2>/dev/null || true
      return 124
    fi
  done
  local status=0
  wait "$pid" || status=$?
  wait "$tailer" 2>/dev/null || true
  return "$status"
}

# The unit tier, then the tests that run kivo.exe itself. (The system tests
# of src/, kivo_system_tests, drive headless Chromium and bash, and have no
# Windows part: no such program is built here.)
status=0
for suite in kivo_tests kivo_e2e_tests; do
  run_watched "$suite.exe" "$PWD/$build_dir/$suite.log" \
    "$wine" "$build_dir/$suite.exe" "$@" || status=$?
done

# What is left of this prefix's Wine processes ends with the script (the
# EXIT trap).
exit $status
