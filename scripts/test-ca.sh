# Sourced by the scripts that run a server with TLS: a throw-away CA and an
# ECDSA P-256 certificate from it, valid for two days.
#
#   make_test_ca DIR CA_NAME NAME...
#
# DIR gets ca.pem (what the clients trust), key.pem, cert.pem (for the names:
# host names, or IPv4 addresses) and fullchain.pem (cert.pem, then ca.pem).
make_test_ca() {
  local dir=$1 ca_name=$2 san="" name
  shift 2
  for name in "$@"; do
    if [[ $name =~ ^[0-9.]+$ ]]; then san+="IP:$name,"; else san+="DNS:$name,"; fi
  done
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$ca_name" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
    -keyout "$dir/key.pem" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "${san%,}" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/server.ext" -out "$dir/cert.pem" 2>/dev/null
  cat "$dir/cert.pem" "$dir/ca.pem" >"$dir/fullchain.pem"
}
