#!/bin/sh
# verify_unit.sh SYSTEMD_ANALYZE UNIT EXECUTABLE: the unit file as systemd reads
# it, with the program it starts taken from the build. systemd only warns of
# a key it does not know, so any word from it fails the check.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unit="$dir/$(basename "$2")"
sed "s|/usr/local/bin/snakkonet|$3|" "$2" >"$unit"
"$1" verify "$unit" >"$dir/said" 2>&1
if [ -s "$dir/said" ]; then
  cat "$dir/said" >&2
  exit 1
fi
