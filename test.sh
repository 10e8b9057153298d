#!/usr/bin/env bash
# Installs what is missing, builds everything (warnings are errors) and runs every
# test headless: the PostgreSQL variants against a private server on loopback,
# started here and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
pgdir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-pg.XXXXXX")
trap 'scripts/pg-test-server.sh stop "$pgdir"' EXIT
eval "$(scripts/pg-test-server.sh start "$pgdir")"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
