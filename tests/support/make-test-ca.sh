#!/bin/sh
# Makes a throw-away certificate authority and a server certificate for 127.0.0.1, localhost and
# any further host NAMEs (a server reached through a test proxy under a public name).
# Usage: make-test-ca.sh DIR [NAME...]  ->  DIR/ca.pem, DIR/server.pem, DIR/server.key
# TALMORA_TEST_CA_KEY=rsa makes RSA keys instead of P-256 ones (Wine's certificate chain checks
# cannot verify an ECDSA signature).
set -eu
cd "$1"
shift
names=IP:127.0.0.1,DNS:localhost
for name in "$@"; do names="$names,DNS:$name"; done
if [ "${TALMORA_TEST_CA_KEY:-ec}" = rsa ]; then
  key="rsa:2048"
  set --
else
  key=ec
  set -- -pkeyopt ec_paramgen_curve:prime256v1
fi
openssl req -x509 -newkey "$key" "$@" -nodes -days 2 \
  -subj /CN=talmora-test-ca -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey "$key" "$@" -nodes \
  -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=%s\n' "$names" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
