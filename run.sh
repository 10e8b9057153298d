#!/usr/bin/env bash
# Installs what is missing, builds, creates the database on first run and starts
# the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target velmora-app velmora-admin >/dev/null
db=$(./build/velmora-admin path)
if [ ! -e "$db" ]; then
  echo "第一次运行：创建数据库 $db 和用户 admin。"
  ./build/velmora-admin init
fi
exec ./build/velmora "$@"
