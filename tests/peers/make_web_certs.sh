#!/bin/sh
# A test CA and a server certificate for the web stand-in (web_peer.py): localhost, dl.localhost
# (a name under the stand-in's host, for the installer's subdomain rule) and 127.0.0.1.
#   make_web_certs.sh DIR  ->  DIR/ca.pem, DIR/server.pem, DIR/server.key
set -eu
d=$1
mkdir -p "$d"
cat > "$d/ext.cnf" <<EXT
subjectAltName=DNS:localhost,DNS:dl.localhost,IP:127.0.0.1
basicConstraints=CA:FALSE
keyUsage=digitalSignature
extendedKeyUsage=serverAuth
EXT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$d/ca.key" -out "$d/ca.pem" -days 2 -subj "/CN=Kestrova Web Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$d/server.key" -out "$d/server.csr" -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
  -out "$d/server.pem" -days 2 -extfile "$d/ext.cnf" 2>/dev/null
