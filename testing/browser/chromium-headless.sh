#!/bin/sh
# Starts Debian's Chromium headless and kept off the network, for the
# browser-login tests; the login's own arguments follow as "$@". --no-sandbox
# because CI runs as root.
exec chromium --headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage \
  --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --disable-default-apps --disable-extensions \
  --metrics-recording-only --password-store=basic --use-mock-keychain "$@"
