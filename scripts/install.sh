#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds kivo and installs it as a Debian
# package (kivo_<version>_<arch>.deb: kivo, its manual page and its bash, zsh
# and fish completions), so that `apt-get remove kivo` takes it away again.
# Without root and without sudo it installs the same files under ~/.local.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_SANDBOX=OFF
cmake --build build-release --target kivo kivo_docs
rm -f build-release/kivo_*.deb
(cd build-release && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build-release/kivo_*.deb)

if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "$deb"
  echo "installed $(basename "$deb"): /usr/bin/kivo, man kivo, completions"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "$deb"
  echo "installed $(basename "$deb"): /usr/bin/kivo, man kivo, completions"
else
  cmake --install build-release --prefix "$HOME/.local" >/dev/null
  echo "installed under $HOME/.local (bin/kivo, share/man, completions);"
  echo "make sure $HOME/.local/bin is on your PATH"
fi
