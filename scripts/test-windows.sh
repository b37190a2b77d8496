#!/usr/bin/env bash
# Cross-builds kivo.exe and its tests for Windows and runs them under Wine,
# in a Wine prefix of their own inside the build directory.
#   bash scripts/test-windows.sh [BUILD_DIR [test arguments...]]
# BUILD_DIR defaults to build-windows; test arguments such as
# --gtest_filter=... go to the test program.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-windows}"
shift || true

KIVO_WINDOWS_TARGETS="kivo kivo_tests kivo_test_child" \
  bash scripts/build-windows.sh "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Debian's wine64 package has its loader here; the wine package adds
# /usr/bin/wine.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
export WINEPREFIX="$PWD/$build_dir/wine-prefix"
export WINEDEBUG=-all
# Wine turns a Linux program's arguments into UTF-16 by the locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
fi

version="$("$wine" "$build_dir/kivo.exe" version)"
if [ "$version" != "kivo 1.0.0 (windows/amd64)" ]; then
  echo "kivo.exe version printed: $version" >&2
  exit 1
fi
# Only Windows' own DLLs may remain.
dlls="$(x86_64-w64-mingw32-objdump -p "$build_dir/kivo.exe" | sed -n 's/.*DLL Name: //p' | sort -u)"
echo "kivo.exe imports: $(echo $dlls)"

status=0
"$wine" "$build_dir/kivo_tests.exe" "$@" || status=$?

# Certificates are checked (Schannel, against the Windows store): HTTPS to
# a local server with a self-signed certificate must be refused. The
# server is a Linux process; Wine's programs reach it on 127.0.0.1.
tls="$build_dir/tls-check"
rm -rf "$tls" && mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$tls/key.pem" -out "$tls/cert.pem" >/dev/null 2>&1
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
openssl s_server -quiet -www -accept "127.0.0.1:$port" -cert "$tls/cert.pem" -key "$tls/key.pem" \
  >"$tls/server.log" 2>&1 &
server=$!
sleep 1
home="$("$wine" cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')"
home_unix="$("$wine" winepath -u "$home" 2>/dev/null || true)"
if [ -z "$home_unix" ]; then home_unix="$WINEPREFIX/drive_c/users/$(id -un)"; fi
mkdir -p "$home_unix/.config/kivo"
printf '{"access_token":"t","expires_at":"2999-01-01T00:00:00Z"}' >"$home_unix/.config/kivo/auth.json"
tls_status=0
tls_err="$("$wine" "$build_dir/kivo.exe" get "https://127.0.0.1:$port/" 2>&1 >/dev/null)" || tls_status=$?
kill "$server" 2>/dev/null || true
rm -f "$home_unix/.config/kivo/auth.json"
if [ "$tls_status" -ne 1 ] || ! grep -qiE 'certificate|schannel|ssl' <<<"$tls_err"; then
  echo "FAILED: an untrusted certificate was not refused (status $tls_status): $tls_err" >&2
  status=1
else
  echo "untrusted certificate refused: $tls_err"
fi
# End what is left of this prefix's Wine processes.
WINEPREFIX="$WINEPREFIX" "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
exit $status
