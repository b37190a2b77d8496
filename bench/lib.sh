# shellcheck shell=bash
# Sourced by the benchmarks that time kivo against a server on 127.0.0.1
# (http_bench.sh, tls_roots_bench.sh); `root` must name the project.
#
# Gives them a scratch folder `work`, removed on exit together with the
# servers they start (scripts/lib/background_server.sh), and:
#
#   free_port             prints a free TCP port of 127.0.0.1, for a server
#                         that must be told its port
#   signed_in_home        points HOME at a scratch home whose stored
#                         session is valid for years, so that kivo sends
#                         its requests without a login

# shellcheck source=scripts/lib/background_server.sh
source "${root:?}/scripts/lib/background_server.sh"
work="$(mktemp -d)"
cleanup() {
  stop_background_servers
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

signed_in_home() {
  export HOME="$work/home"
  mkdir -p "$HOME/.config/kivo"
  printf '%s\n' '{"access_token":"t","company_id":"c","user_id":"u","email":"e","cookie":"","expires_at":"2099-01-01T00:00:00Z"}' \
    >"$HOME/.config/kivo/auth.json"
  chmod 600 "$HOME/.config/kivo/auth.json"
}
