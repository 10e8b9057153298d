#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets in a tree of their own (clang, sanitizers):
# build.sh SOURCE_DIR FUZZ_BUILD_DIR
set -euo pipefail
src=$1 build=$2
cmake -S "$src" -B "$build" -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmora-fuzz-targets -j"$(nproc)" >/dev/null
