#!/bin/sh
# check_haproxy.sh CONFIG: HAProxy's own check of the configuration, with the
# certificate files it names made here (a throw-away certificate and CA).
set -eu
command -v haproxy >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=chat.snakkonet.dk \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
cat "$dir/cert.pem" "$dir/key.pem" >"$dir/site.pem"
sed -e "s|/etc/haproxy/certs/chat.snakkonet.dk.pem|$dir/site.pem|" \
    -e "s|/etc/haproxy/nodes-ca.pem|$dir/cert.pem|" \
    -e "s|/dev/log|127.0.0.1:1|" -e "/^ *user haproxy/d" -e "/^ *group haproxy/d" "$1" >"$dir/haproxy.cfg"
haproxy -c -f "$dir/haproxy.cfg"
