#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The server's nightly backup of the Velmora database, run on the server machine
# as the postgres user (cron or a systemd timer, see README.md):
#   - a dump in PostgreSQL's custom format (one consistent snapshot, taken while the
#     desks keep working), velmora-YYYY-MM-DD.dump, and the roles beside it
#     (pg_dumpall --roles-only), roles-YYYY-MM-DD.sql, both the owner's only;
#   - each written under a temporary name and given its name only once complete and
#     readable, so a full disk or a kill leaves the earlier dumps as they were;
#   - then the rotation of the desks' own copies: the newest DAILY dumps and, of the
#     older ones, the first dump of each of the WEEKLY newest weeks;
#   - a line with its time in the table velmora_backup.dumps of the database, which
#     `velmora-admin check` on a desk reads (it warns when the newest is older than
#     two days).
#
#   nightly-dump.sh [-d DBNAME] [-o FOLDER] [--keep DAILY WEEKLY]
#
# Defaults: -d velmora -o /var/backups/velmora --keep 7 4. libpq's environment
# (PGHOST, PGPORT, PGUSER) names the server when it is not the local one. Exit
# status 0 when the dump is made, 1 otherwise (cron mails what it printed).
set -eu
umask 077

db=velmora
dir=/var/backups/velmora
daily=7
weekly=4
while [ $# -gt 0 ]; do
    case "$1" in
    -d) db=$2; shift 2 ;;
    -o) dir=$2; shift 2 ;;
    --keep) daily=$2 weekly=$3; shift 3 ;;
    -h | --help) sed -n '3,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "nightly-dump.sh: 未知的参数：$1" >&2; exit 2 ;;
    esac
done
case "$daily$weekly" in *[!0-9]*) echo "nightly-dump.sh: --keep 需要两个整数：保留的天数和周数" >&2; exit 2 ;; esac

# The day the files are named after (VELMORA_TODAY lets tests pass days).
today=${VELMORA_TODAY:-$(date +%F)}
mkdir -p "$dir"
chmod 700 "$dir"
dump="$dir/velmora-$today.dump"
roles="$dir/roles-$today.sql"
partial=".partial-$$"
trap 'rm -f "$dump$partial" "$roles$partial"' EXIT INT TERM HUP

pg_dump -Fc -d "$db" -f "$dump$partial"
# The dump's table of contents reads back: the file is whole.
pg_restore --list "$dump$partial" >/dev/null
pg_dumpall --roles-only -f "$roles$partial"
sync "$dump$partial" "$roles$partial" 2>/dev/null || sync
mv -f "$roles$partial" "$roles"
mv -f "$dump$partial" "$dump"
trap - EXIT INT TERM HUP

# Only now, with a new whole dump in place, do older ones go. Newest first.
days=$(ls "$dir" | sed -n 's/^velmora-\([0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\)\.dump$/\1/p' | sort -r)
keep=""
n=0
for d in $days; do
    if [ "$n" -lt "$daily" ] || [ "$d" = "$today" ]; then keep="$keep $d"; fi
    n=$((n + 1))
done
# The first dump of each week (weeks from Monday), newest week first.
firsts=""
seen=""
for d in $(echo "$days" | sort); do
    w=$(date -d "$d" +%G-%V)
    case " $seen " in *" $w "*) ;; *) seen="$seen $w"; firsts="$d $firsts" ;; esac
done
n=0
for d in $firsts; do
    [ "$n" -ge "$weekly" ] && break
    case " $keep " in *" $d "*) continue ;; esac
    keep="$keep $d"
    n=$((n + 1))
done
for d in $days; do
    case " $keep " in *" $d "*) ;; *) rm -f "$dir/velmora-$d.dump" "$dir/roles-$d.sql" ;; esac
done

# The record the desks read: outside the program's own schema, readable by all.
bytes=$(stat -c %s "$dump")
psql -X -q -v ON_ERROR_STOP=1 -d "$db" -v file="$dump" -v bytes="$bytes" <<'SQL'
SET client_min_messages = warning;
CREATE SCHEMA IF NOT EXISTS velmora_backup;
CREATE TABLE IF NOT EXISTS velmora_backup.dumps (
    taken timestamptz NOT NULL DEFAULT now(),
    file text NOT NULL,
    bytes bigint NOT NULL);
GRANT USAGE ON SCHEMA velmora_backup TO PUBLIC;
GRANT SELECT ON velmora_backup.dumps TO PUBLIC;
INSERT INTO velmora_backup.dumps (file, bytes) VALUES (:'file', :bytes);
DELETE FROM velmora_backup.dumps WHERE taken < now() - interval '400 days';
SQL
echo "nightly-dump.sh: 已备份到 $dump（$bytes 字节），角色在 $roles"
