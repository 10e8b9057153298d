#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a layer's boundary at link level.
#   scripts/check-layers.sh calls ARCHIVE LIBRARY...
#     fails when the objects of the static library ARCHIVE call anything the
#     shared LIBRARYs define (the windows calling SQLite's own interface, say);
#   scripts/check-layers.sh needs PROGRAM NAME...
#     fails when PROGRAM needs a shared library whose name holds a NAME
#     (velmora-admin needing Qt Widgets, say).
set -euo pipefail

usage() {
  echo "usage: $0 calls ARCHIVE LIBRARY... | needs PROGRAM NAME..." >&2
  exit 2
}
[ $# -ge 3 ] || usage
mode=$1 target=$2
shift 2

case $mode in
  calls)
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-layers.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    nm --undefined-only --format=posix "$target" 2>/dev/null | awk 'NF { print $1 }' |
      sort -u >"$tmp/called"
    for lib in "$@"; do
      nm -D --defined-only --format=posix "$lib" | awk '{ sub(/@.*/, "", $1); print $1 }' |
        sort -u >"$tmp/defined"
      comm -12 "$tmp/called" "$tmp/defined" >>"$tmp/crossing"
    done
    if [ -s "$tmp/crossing" ]; then
      echo "$(basename "$target") calls $(printf '%s ' "${@##*/}")directly:" >&2
      sort -u "$tmp/crossing" | c++filt | sed 's/^/  /' | head -n 40 >&2
      exit 1
    fi
    ;;
  needs)
    needed=$(objdump -p "$target" | awk '$1 == "NEEDED" { print $2 }')
    bad=()
    for name in "$@"; do
      while IFS= read -r lib; do
        [[ -n $lib && $lib == *"$name"* ]] && bad+=("$lib")
      done <<<"$needed"
    done
    if [ ${#bad[@]} -gt 0 ]; then
      echo "$(basename "$target") needs ${bad[*]}" >&2
      exit 1
    fi
    ;;
  *) usage ;;
esac
