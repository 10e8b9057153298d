#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, creates the database on first run and starts
# the program. It says what it is doing, a line a step; on a terminal the build's
# progress is one line, rewritten as it goes.
set -euo pipefail
cd "$(dirname "$0")"

say() { printf '%s\n' "$*" >&2; }
log=$(mktemp "${TMPDIR:-/tmp}/velmora-run.XXXXXX")
# What the tools printed is kept out of sight and shown when a step fails: from
# its first error on, or its end.
fail() {
  say "$1"
  first=$(grep -n -m1 -E 'error:|CMake Error' "$log" | cut -d: -f1 || true)
  if [ -n "$first" ]; then tail -n +"$first" "$log" | head -n 40 >&2; else tail -n 40 "$log" >&2; fi
  rm -f "$log"
  exit 1
}

scripts/deps.sh run   # says which packages it installs, if any

[ -f build/CMakeCache.txt ] || say "配置构建目录 build/ ..."
cmake --preset default >"$log" 2>&1 || fail "配置失败："

started=$SECONDS
tty=false
[ -t 2 ] && tty=true
$tty || say "构建 velmora 和 velmora-admin ..."
set +e
cmake --build build -j"$(nproc)" --target velmora-app velmora-admin 2>&1 | {
  percent=0 files=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    # make's "[ 42%] Building CXX object ...": the share done; it starts again
    # for each program, so the line shows the most reached.
    if [[ $line =~ ^\[\ *([0-9]+)%\]\ (.*) ]]; then
      (( BASH_REMATCH[1] > percent )) && percent=${BASH_REMATCH[1]}
      [[ ${BASH_REMATCH[2]} == Building* ]] && files=$((files + 1))
      $tty && printf '\r构建 velmora 和 velmora-admin：%3d%%（已编译 %d 个文件）' \
        "$percent" "$files" >&2
    fi
  done
  $tty && printf '\r\033[K' >&2
  exit 0
}
built=${PIPESTATUS[0]}
set -e
[ "$built" -eq 0 ] || fail "构建失败："
say "构建完成（$((SECONDS - started)) 秒）。"

# The embedded file is created here once; a database server (databases/Velmora.pg.conf)
# is set up by hand, and the program reports what it misses there.
db=$(./build/velmora-admin path)
if [[ $db == /* && ! -e $db ]]; then
  say "第一次运行：创建数据库 $db 和用户 admin。"
  ./build/velmora-admin init || { rm -f "$log"; exit 1; }
fi
rm -f "$log"
say "启动 velmora。"
exec ./build/velmora "$@"
