#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Arguments are passed
# on; without any it starts the local server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [[ $# -eq 0 ]]; then
  set -- --server
fi
exec build/snakkonet "$@"
