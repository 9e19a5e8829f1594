#!/usr/bin/env bash
# Whole-request timings with hyperfine, as ratios to a baseline measured in
# the same run: the floor (a C program that writes a page), quarn answering a
# first visit (settings, SQLite connection, session upkeep, a new session,
# the template, the commit), quarn refreshing an existing session, and quarn
# refusing a request before any database work (a missing setting).
#
#   bench/requests.sh        (after a build; `make bench` builds first)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bin=$top/build/bin

missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
fi

work=$(mktemp -d /tmp/quarn-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/floor" bench/floor.c
ln -s "$bin/qnl-compile" "$work/qnl-compile"
printf 'Hello %%%%version<br>' > "$work/door.htm"

export REQUEST_METHOD=GET QUERY_STRING= DBROOT=$work QUARN_TEMPLATEROOT=$work \
  QUARN_CGIBIN=http://bench/cgi-bin/quarn QUARN_BASEREF=http://bench QUARN_DBUSER=b QUARN_DBPASSWORD=b
"$bin/quarn-admin" init >/dev/null
cd "$work"
"$bin/quarn" >/dev/null  # compiles door.htm once
# A live session to refresh: the key of the one just made.
id=$(sqlite3 "$work/quarn.db" 'select "INDEX" from SESSIONS limit 1')

hyperfine -N --warmup 20 --runs 300 --export-markdown "$work/result.md" \
  -n floor "$work/floor" \
  -n "quarn, missing setting" "env -u DBROOT $bin/quarn" \
  -n "quarn, first visit" "$bin/quarn" \
  -n "quarn, session refresh" "env QUERY_STRING=ID=$id $bin/quarn"
cat "$work/result.md"
