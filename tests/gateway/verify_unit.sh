#!/bin/sh
# verify_unit.sh SYSTEMD_ANALYZE UNIT EXECUTABLE [INSTANCE]: the unit file as
# systemd reads it, with the program it starts taken from the build (a
# template unit as its instance INSTANCE, its environment file made empty).
# systemd only warns of a key it does not know, so any word from it fails the
# check.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
name=$(basename "$2")
[ $# -lt 4 ] || name=$(echo "$name" | sed "s|@\.|@$4.|")
unit="$dir/$name"
: >"$dir/node.conf"
sed -e "s|/usr/local/bin/snakkonet|$3|" -e "s|/etc/snakkonet/node.conf|$dir/node.conf|" "$2" >"$unit"
"$1" verify "$unit" >"$dir/said" 2>&1
if [ -s "$dir/said" ]; then
  cat "$dir/said" >&2
  exit 1
fi
