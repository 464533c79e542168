#!/usr/bin/env bash
# demo-certs.sh DIR: makes, once, a demo CA (DIR/ca.pem) and a server certificate for
# 127.0.0.1 and localhost signed by it (DIR/server.pem, key DIR/server.key) for the
# fake gateway. Build the program with -DVARNELO_GATEWAY_CA_FILE=DIR/ca.pem to trust it.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
cd "$dir"

# Keep what is there while the server certificate still verifies for another day.
if [ -f ca.pem ] && [ -f server.pem ] && [ -f server.key ] \
  && openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1 \
  && openssl x509 -in server.pem -noout -checkend 86400 >/dev/null 2>&1; then
  echo "demo-certs: $dir already holds a valid CA and server certificate"
  exit 0
fi

umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 825 \
  -keyout ca.key -out ca.pem -subj "/CN=Varnelo Demo CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
  -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 365 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
chmod 644 ca.pem server.pem
echo "demo-certs: made $dir/ca.pem, $dir/server.pem and $dir/server.key"
