#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one fuzz target built by build.sh over its checked-in corpus
# (tests/fuzz/corpus/NAME):
#
#   run.sh SOURCE_DIR FUZZ_BUILD_DIR NAME [RUNS]
#       reproducible: a fixed seed and a fixed number of runs in one process, over
#       a fresh copy of the corpus, so the same code gives the same run every time
#       (what CTest runs);
#   run.sh SOURCE_DIR FUZZ_BUILD_DIR NAME --explore SECONDS
#       open-ended: a random seed for SECONDS, growing a corpus of its own in
#       FUZZ_BUILD_DIR/explore-NAME; a failing input is written to
#       FUZZ_BUILD_DIR/crash-* (add it to the checked-in corpus once mended).
set -euo pipefail
src=$1 build=$2 name=$3
shift 3
target="$build/tests/fuzz/fuzz_$name"
seeds="$src/tests/fuzz/corpus/$name"
export QT_QPA_PLATFORM=offscreen
common=(-artifact_prefix="$build/" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)

if [ "${1:-}" = "--explore" ]; then
  seconds=${2:?seconds}
  mkdir -p "$build/explore-$name"
  exec "$target" "${common[@]}" -max_total_time="$seconds" "$build/explore-$name" "$seeds"
fi

runs=${1:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz-$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$seeds/." "$work/"
# Qt's hashes are seeded per process and the addresses move with each start;
# both would change the coverage the fuzzer sees from one run to the next.
export QT_HASH_SEED=0
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi
log="$work.log"
trap 'rm -rf "$work" "$log"' EXIT
if ! "${norandom[@]}" "$target" "${common[@]}" -seed=1 -runs="$runs" "$work" >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
tail -n 12 "$log"
