#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
JOBS=$(nproc)

BUILD_DIR=build scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$JOBS" --timeout 300

BUILD_DIR=build-asan scripts/build.sh -DSNAKKO_SANITIZE=ON -DSNAKKO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$JOBS" --timeout 600
