#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private PostgreSQL server for the tests: a cluster in a temporary folder,
# listening on 127.0.0.1 on a free port only, owned by an unprivileged user (the
# server refuses to run as root).
#   scripts/pg-test-server.sh start <folder>   prints the export lines for libpq
#   scripts/pg-test-server.sh stop <folder>
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }
cmd=$1 dir=$2

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    id velmora-pg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin velmora-pg
    chown -R velmora-pg "$dir"
    runuser -u velmora-pg -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  # A port nobody answers on.
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  user=velmora_test
  as_owner "$bin/initdb" -D "$dir/data" -U "$user" --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=200" start >/dev/null
  echo "export PGHOST=127.0.0.1 PGPORT=$port PGUSER=$user PGDATABASE=postgres"
  ;;
stop)
  [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start|stop <folder>" >&2; exit 2 ;;
esac
