#!/usr/bin/env bash
# Makes a throw-away CA and a server certificate from it, for tests and
# benchmarks that serve HTTPS on this machine.
#   bash testing/servers/make_test_certificates.sh DIR SUBJECT_ALT_NAME
# e.g. "DNS:status.kivo.com" or "IP:127.0.0.1". Writes DIR/ca.pem,
# DIR/ca.key, DIR/server.pem and DIR/server.key (valid for two days);
# openssl's output goes to DIR/openssl.log, shown on failure.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: bash testing/servers/make_test_certificates.sh DIR SUBJECT_ALT_NAME" >&2
  exit 2
fi
cd "$1"
name="${2#*:}"
key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2)
if ! {
  openssl req -x509 "${key[@]}" -subj "/CN=kivo test CA" -keyout ca.key -out ca.pem &&
    openssl req "${key[@]}" -subj "/CN=$name" -keyout server.key -out server.csr &&
    echo "subjectAltName=$2" >server.ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 2 \
      -extfile server.ext -out server.pem
} >openssl.log 2>&1; then
  cat openssl.log >&2
  exit 1
fi
