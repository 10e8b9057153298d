#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing, quietly when none are.
# Usage: scripts/deps.sh build|run|test
set -euo pipefail

# Qt Charts' CMake files need Qt's OpenGL ones, which qt6-charts-dev does not pull in.
build_pkgs=(cmake make g++ pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
            libqt6sql6-sqlite libsodium-dev libsqlite3-dev libpq-dev mdbtools-dev libglib2.0-dev)
runtime_pkgs=(libqt6sql6-sqlite libqt6svg6 libqt6charts6 libqt6sql6-psql qt6-qpa-plugins
              qt6-translations-l10n fonts-arphic-ukai fonts-wqy-microhei fonts-hanazono)
test_pkgs=(sqlite3 xvfb xauth clang-14 libclang-rt-14-dev clang-format desktop-file-utils dpkg-dev
           lintian postgresql appstream qt6ct)

want=()
case "${1:-run}" in
  build) want=("${build_pkgs[@]}") ;;
  run)   want=("${build_pkgs[@]}" "${runtime_pkgs[@]}") ;;
  test)  want=("${build_pkgs[@]}" "${runtime_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 build|run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "需要安装这些软件包，但既不是 root 也没有 sudo: ${missing[*]}" >&2
  exit 1
fi
echo "安装缺少的软件包：${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q >/dev/null
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
