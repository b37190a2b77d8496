#!/usr/bin/env bash
# Makes the certificates of every test and benchmark that serves HTTPS on
# this machine, from a throw-away CA:
#
#   bash testing/servers/make_test_certificates.sh [--rsa] DIR SUBJECT_ALT_NAME [NAME=SUBJECT_ALT_NAME...]
#
# SUBJECT_ALT_NAME is e.g. "DNS:localhost", "DNS:status.kivo.com" or
# "IP:127.0.0.1". Writes into DIR, each certificate as NAME.pem with its key
# as NAME.key:
#   ca           the CA (also ca.der, for the Windows certificate store)
#   signed       for SUBJECT_ALT_NAME, from the CA, sent alone
#   chain        the same certificate followed by the CA's
#   expired      for SUBJECT_ALT_NAME, from the CA, valid until a day ago
#   self-signed  for SUBJECT_ALT_NAME, signed by itself
#   NAME         for each NAME=SUBJECT_ALT_NAME, from the CA
# The others are valid for two days. Keys are P-256, or RSA 2048 with
# --rsa. openssl's output goes to DIR/openssl.log, shown on failure.
set -euo pipefail
key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
if [ "${1:-}" = "--rsa" ]; then
  key=(-newkey rsa:2048 -nodes)
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: bash testing/servers/make_test_certificates.sh [--rsa] DIR SUBJECT_ALT_NAME [NAME=SUBJECT_ALT_NAME...]" >&2
  exit 2
fi
cd "$1"
alt_name=$2
shift 2

serial=2
# from_ca NAME SUBJECT_ALT_NAME DAYS: NAME.pem and NAME.key, signed by the CA.
from_ca() {
  openssl req "${key[@]}" -subj "/CN=${2#*:}" -keyout "$1.key" -out "$1.csr" &&
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext" &&
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial $((serial++)) -days "$3" \
      -extfile "$1.ext" -out "$1.pem"
}
# extras NAME=SUBJECT_ALT_NAME...: one certificate from the CA for each.
extras() {
  local extra
  for extra in "$@"; do from_ca "${extra%%=*}" "${extra#*=}" 2 || return 1; done
}

if ! {
  openssl req -x509 "${key[@]}" -days 2 -subj "/CN=kivo test CA" -keyout ca.key -out ca.pem &&
    openssl x509 -in ca.pem -outform DER -out ca.der &&
    from_ca signed "$alt_name" 2 &&
    cat signed.pem ca.pem >chain.pem && cp signed.key chain.key &&
    from_ca expired "$alt_name" -1 &&
    openssl req -x509 "${key[@]}" -days 2 -subj "/CN=${alt_name#*:}" \
      -addext "subjectAltName=$alt_name" -keyout self-signed.key -out self-signed.pem &&
    extras "$@"
} >openssl.log 2>&1; then
  cat openssl.log >&2
  exit 1
fi
