#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
JOBS=$(nproc)

BUILD_DIR=build scripts/build.sh
# The store tests run against a PostgreSQL server of their own as well.
scripts/with-postgres.sh ctest --test-dir build --output-on-failure --parallel "$JOBS" --timeout 300

# Unoptimized with line tables only: the sanitizers' checks make optimizing the
# template-heavy network code several times slower to compile, and the tests
# do not need the speed.
BUILD_DIR=build-asan scripts/build.sh -DSNAKKO_SANITIZE=ON -DSNAKKO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  scripts/with-postgres.sh ctest --test-dir build-asan --output-on-failure --parallel "$JOBS" --timeout 600
