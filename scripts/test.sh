#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# the server and network tests a third time under ThreadSanitizer.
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

# The server and network tests under ThreadSanitizer: a delivery writes to
# other connections' sockets from its own strand (server/writer.cpp) and the
# queues are filled from other threads. Only their executables are built (the
# program is not, so the one test that starts it skips), and they run side by
# side; lightly optimized, since the sanitizer slows every memory access. The
# one test that times a bystander's ping against 50 password hashes measures
# speed, which the sanitizer's slow-down puts out of its scale; the two runs
# above hold it.
cmake -S . -B build-tsan -G Ninja -DSNAKKO_THREAD_SANITIZER=ON -DSNAKKO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build-tsan --parallel --target server_core_tests server_tcp_tests net_tests
tsan() {
  env -u SNAKKONET_EXE TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build-tsan/$1" --gtest_brief=1 "${@:2}"
}
TSAN_PIDS=()
tsan tests/server/server_core_tests & TSAN_PIDS+=($!)
tsan tests/server/server_tcp_tests --gtest_filter=-TcpServer.EachAccountAnswerGoesOutWhenItsOwnHashIsDone & TSAN_PIDS+=($!)
tsan tests/net/net_tests & TSAN_PIDS+=($!)
TSAN_FAILED=0
for p in "${TSAN_PIDS[@]}"; do wait "$p" || TSAN_FAILED=1; done
if [[ $TSAN_FAILED -ne 0 ]]; then
  echo "a test failed under ThreadSanitizer" >&2
  exit 1
fi
