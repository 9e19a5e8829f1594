#!/usr/bin/env bash
# The PostgreSQL part of the benchmark suite, run by bench/run.sh under
# scripts/with-postgres.sh (QUARN_TEST_PG names the throw-away server): the
# catalog page as CGI through lighttpd with 1, 2, 4 and 8 web processes
# (wrk with as many connections), as rows of the results file.
#
#   results_tsv=FILE scripts/with-postgres.sh bench/pg.sh WORKDIR
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
work=$1
bin=$top/build/bin
. bench/lib.sh
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)

# The same shop on PostgreSQL: the catalog's data in the shop's dialect.
sed -e '/^QUARN_DBUSER\|^QUARN_DBPASSWORD/d' "$work/quarn.conf" >"$work/pg.conf"
printf 'QUARN_DATABASE %s\nQUARN_DBUSER quarn\nQUARN_DBPASSWORD quarn\n' "$QUARN_TEST_PG" >>"$work/pg.conf"
export QUARN_CONF_FILE=$work/pg.conf
"$bin/quarn-admin" init >/dev/null
catalog_sql | "$bin/quarn-admin" sql >"$work/log/pg-sql.log" 2>&1 || { cat "$work/log/pg-sql.log" >&2; exit 1; }

pid=$work/lighttpd-pg.pid
trap 'lighttpd_stop "$pid"' EXIT
port=$(free_port)
cat >"$work/lighttpd-pg.conf" <<CONF
server.document-root = "$work/htdocs"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/log/lighttpd-pg.log"
server.pid-file = "$pid"
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
alias.url = ("/cgi-bin/" => "$work/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.add-environment = ("QUARN_CONF_FILE" => "$work/pg.conf")
CONF
lighttpd_start "$work/lighttpd-pg.conf" "$pid" || { echo "bench: lighttpd does not start" >&2; exit 1; }
url="http://127.0.0.1:$port/cgi-bin/quarn?HTML=catalog.htm"
page_ok "$url" || { echo "bench: the catalog page on PostgreSQL is not right" >&2; cat "$work/log/lighttpd-pg.log" >&2; exit 1; }

for n in 1 2 4 8; do
  base=- vs=-; [ "$n" != 1 ] && base=pg.c1.rps vs="1 process"
  http_rows "pg.c$n" "PostgreSQL, Quarn as CGI, web processes: $n" "$url" "$n" "$base" "$vs"
done
