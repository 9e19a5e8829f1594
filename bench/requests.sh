#!/usr/bin/env bash
# Whole-request timings with hyperfine, as ratios to a baseline measured in
# the same run: the floor (a C program that writes a page), quarn answering a
# first visit (settings, SQLite connection, session upkeep, a new session,
# the template, the commit), quarn refreshing an existing session, and quarn
# refusing a request before any database work (a missing setting), and
# the catalog page (a product list of 10 rows with customer prices and a
# next link) over a product table of 10 rows and over one of 100 000 rows:
# with the list's index the large table costs about what the small one does.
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

# Two product tables of the same shape, indexed as the product list reads
# them (active rows in order of priority), and a catalog page over each.
{
  echo "BEGIN;"
  for t in SMALL LARGE; do
    echo "CREATE TABLE $t (\"INDEX\" VARCHAR(24), NAME VARCHAR(254), PRICE DOUBLE PRECISION, ACTIVE BOOLEAN, priority INTEGER, TEMPLATE VARCHAR(24));"
    echo "CREATE INDEX ${t}_LIST ON $t (ACTIVE, priority);"
  done
  echo "INSERT INTO PRODUCTCATEGORIES (\"INDEX\", NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) VALUES ('11', 'SMALL', '0', 1, 1, ''), ('12', 'LARGE', '0', 1, 2, '');"
  echo "INSERT INTO CUSTOMERS (\"INDEX\", LOGIN, PASSWORD, \"GROUP\", TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) VALUES ('c0', 'ANONYM', '', 'g0', 't0', 'd0', 0);"
  echo "INSERT INTO TAXES (PROFILEID, CATEGORYID, TAX) VALUES ('t0', '11', 16), ('t0', '12', 16);"
  echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
  echo "  INSERT INTO LARGE SELECT 'p' || i, 'Product ' || i, i % 1000 + 0.99, 1, i, '' FROM n;"
  echo "INSERT INTO SMALL SELECT * FROM LARGE WHERE priority <= 10;"
  echo "COMMIT;"
} | sqlite3 "$work/quarn.db"
for t in SMALL LARGE; do
  printf '%s\n' '<ul>%%PRODUCTLIST["'$t'", 10]<li><a href="%%PRODUCTLINK">%%PRODUCT.[NAME]</a> %%price[%%PRODUCT.[PRICE]] %%currency</li>' \
    '%%PRODUCTEND</ul>%%eval[%%productnext["weiter"]]' > "$work/$t.htm"
done
cd "$work"
"$bin/quarn" >/dev/null  # compiles door.htm once
QUERY_STRING=HTML=SMALL.htm "$bin/quarn" >/dev/null
QUERY_STRING=HTML=LARGE.htm "$bin/quarn" >/dev/null
# A live session to refresh: the key of the one just made.
id=$(sqlite3 "$work/quarn.db" 'select "INDEX" from SESSIONS limit 1')

hyperfine -N --warmup 20 --runs 300 --export-markdown "$work/result.md" \
  -n floor "$work/floor" \
  -n "quarn, missing setting" "env -u DBROOT $bin/quarn" \
  -n "quarn, first visit" "$bin/quarn" \
  -n "quarn, session refresh" "env QUERY_STRING=ID=$id $bin/quarn" \
  -n "catalog page, 10 rows" "env QUERY_STRING=HTML=SMALL.htm&ID=$id $bin/quarn" \
  -n "catalog page, 100000 rows" "env QUERY_STRING=HTML=LARGE.htm&ID=$id $bin/quarn"
cat "$work/result.md"
