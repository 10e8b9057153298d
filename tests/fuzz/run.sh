#!/usr/bin/env bash
# Builds the fuzz target in a tree of its own (clang, sanitizers) and runs it for a
# bounded time: run.sh SOURCE_DIR FUZZ_BUILD_DIR SECONDS
set -euo pipefail
src=$1 build=$2 seconds=${3:-5}
cmake -S "$src" -B "$build" -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_query -j"$(nproc)" >/dev/null
mkdir -p "$build/corpus"
cp -n "$src"/tests/fuzz/corpus/* "$build/corpus/" 2>/dev/null || true
export QT_QPA_PLATFORM=offscreen
"$build/tests/fuzz/fuzz_query" -artifact_prefix="$build/" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 "$build/corpus" 2>&1 | tail -n 12
