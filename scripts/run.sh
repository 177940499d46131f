#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Arguments are passed
# on; without any it opens the window on the local server (--local), which it
# starts by itself: the shared community server's host does not exist yet.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [[ $# -eq 0 ]]; then
  set -- --local
fi
exec build/snakkonet "$@"
