#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds kivo and installs it on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF
cmake --build build --target kivo
if [ "$(id -u)" -eq 0 ]; then
  install -m 0755 build/kivo /usr/local/bin/kivo
  echo "installed /usr/local/bin/kivo"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo install -m 0755 build/kivo /usr/local/bin/kivo
  echo "installed /usr/local/bin/kivo"
else
  mkdir -p "$HOME/.local/bin"
  install -m 0755 build/kivo "$HOME/.local/bin/kivo"
  echo "installed $HOME/.local/bin/kivo (make sure it is on your PATH)"
fi
