#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test of kivo: the tests
# of the concurrent code (login, body checking) once more under
# ThreadSanitizer, then the whole suite, then the Windows build of the suite
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=thread
cmake --build build-tsan --target kivo kivo_login_tests kivo_client_tests
ctest --test-dir build-tsan -R sanitized --output-on-failure

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure

# Every parser of outside input, fuzzed briefly after replaying its corpus.
bash scripts/fuzz.sh 3

bash scripts/test-windows.sh build-windows
