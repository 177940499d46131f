#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
SECONDS_EACH=${1:-60}
shift || true
BUILD_DIR=build-fuzz
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSNAKKO_FUZZ=ON -DSNAKKO_TESTS=OFF -DSNAKKO_BENCH=OFF
fi
cmake --build "$BUILD_DIR" --parallel
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  mapfile -t targets < <(cd "$BUILD_DIR/fuzz" && ls fuzz_* 2>/dev/null)
fi
for t in "${targets[@]}"; do
  corpus="fuzz-corpus/$t"
  mkdir -p "$corpus"
  dict=()
  # A variant of a target (NAME_shared) takes the target's words.
  base=${t#fuzz_}
  [[ -f "fuzz/$base.dict" ]] || base=${base%_shared}
  [[ -f "fuzz/$base.dict" ]] && dict=(-dict="fuzz/$base.dict")
  echo "== $t for ${SECONDS_EACH}s"
  "$BUILD_DIR/fuzz/$t" -max_total_time="$SECONDS_EACH" -max_len=20000 -timeout=10 -rss_limit_mb=4096 \
    "${dict[@]}" "$corpus"
done
