#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ file of the project is as clang-format writes it with the
# project's .clang-format; with --fix, formats the ones that are not.
# Usage: scripts/check-format.sh [--fix] [SOURCE_DIR]
# The files are those git knows of (tracked, or new and not ignored); outside a
# git work tree there is nothing to check, and the check is skipped (status 77).
set -euo pipefail

fix=false
if [ "${1:-}" = --fix ]; then
  fix=true
  shift
fi
cd "${1:-$(dirname "$0")/..}"

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format is not installed (Debian: apt-get install clang-format," \
    "or scripts/deps.sh test)" >&2
  exit 1
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git work tree, nothing to check" >&2
  exit 77
fi

files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -zu)
[ ${#files[@]} -eq 0 ] && exit 0

if $fix; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

# One clang-format a few files, as many at once as there are processors; the
# names of the files that differ come back.
mapfile -t differ < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 8 -P "$(nproc 2>/dev/null || echo 2)" sh -c '
    cf=$1; shift
    for f; do "$cf" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"; done
  ' check "$clang_format" | sort)
[ ${#differ[@]} -eq 0 ] && exit 0

echo "check-format: ${#differ[@]} file(s) differ from the project's .clang-format" \
  "($("$clang_format" --version | sed 's/.*version \([0-9.]*\).*/clang-format \1/')):" >&2
printf '  %s\n' "${differ[@]}" >&2
echo "Fix: scripts/check-format.sh --fix   (or: clang-format -i FILE...)" >&2
exit 1
