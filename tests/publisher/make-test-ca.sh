#!/usr/bin/env bash
# Makes a test certificate authority and a server certificate for localhost and 127.0.0.1:
#   make-test-ca.sh FOLDER  ->  FOLDER/ca.pem, ca.key, server.pem, server.key
# Existing files are kept, so a build can call it at every configure without changing the CA
# that it compiled in. For tests and the demo only: the keys are not protected.
set -euo pipefail
folder=${1:?usage: make-test-ca.sh FOLDER}
mkdir -p "$folder"
cd "$folder"
[[ -s ca.pem && -s ca.key && -s server.pem && -s server.key ]] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Gravenholt Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
  "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1" >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 3650 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

mv "$work/ca.key" "$work/ca.pem" "$work/server.key" "$work/server.pem" .
