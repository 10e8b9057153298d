#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything (warnings are errors) and runs every
# test headless: the PostgreSQL variants against a private server on loopback,
# started here and stopped at the end; the test "format" checks that every C++
# file is as clang-format writes it (scripts/check-format.sh --fix formats them).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
# The "ci" preset (CMakePresets.json): the build tree build/, warnings as errors.
cmake --preset ci >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
pgdir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-pg.XXXXXX")
trap 'scripts/pg-test-server.sh stop "$pgdir"' EXIT
eval "$(scripts/pg-test-server.sh start "$pgdir")"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
