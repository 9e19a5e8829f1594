#!/usr/bin/env bash
# The benchmark suite (`make bench`): measures Quarn and its baselines side
# by side in one run, prints one table of figures and ratios (the targets
# marked met or not met) and the change against the previous run, and keeps
# the figures in bench/results/.
#
#   bench/run.sh                after a build (`make bench` builds first)
#   BENCH_QUICK=1 bench/run.sh  short measurements while working on the suite;
#                               compared with the kept run, not kept itself
#   BENCH_KEEP=1 bench/run.sh   leaves the work directory (the shop, the
#                               servers' configurations and logs) for a look
#   BENCH_WRK_SECONDS=N         seconds of each wrk measurement (8; quick: 2)
#
# What it measures, every ratio against a baseline of this same run:
#   - one request as a whole process (hyperfine): the catalog page (20
#     products, a first visit that creates a session, and a refresh of that
#     session; and a request refused for a missing setting, which is the
#     start-up alone) against the CGI floor, a C program writing the same
#     bytes, started the same way;
#   - HTTP through lighttpd under wrk at 1, 4 and 16 connections: Quarn as
#     CGI, Quarn as FastCGI (when this build answers FastCGI), the CGI floor
#     and the same page in PHP on php-fpm (bench/catalog.php);
#   - compiling a 32 KB template against /bin/true, and a loop-heavy
#     template in the interpreter, per instruction and against the same
#     work written in C++ (Google Benchmark, bench/vm_bench.cpp);
#   - a 10-row product list over a table of 10 and one of 100 000 rows;
#   - the catalog page on PostgreSQL with 1, 2, 4 and 8 web processes.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bin=$top/build/bin
quick=${BENCH_QUICK:-0}
. bench/lib.sh

# --- What the suite needs, installed when missing (as scripts/install-deps.sh does).
packages=(wrk hyperfine lighttpd php-fpm php-sqlite3 libbenchmark-dev sqlite3 jq curl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
  # A freshly installed php-fpm may have started its own service; this suite
  # runs a php-fpm of its own and leaves that one alone.
fi
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
php_fpm=$(ls /usr/sbin/php-fpm* 2>/dev/null | sort -V | tail -1)
[ -x "$php_fpm" ] || { echo "bench: no php-fpm under /usr/sbin" >&2; exit 1; }

# The in-process benchmark (bench/vm_bench.cpp): the build has it once
# libbenchmark-dev is there (configure again to find it).
cmake -S . -B build >/dev/null
cmake --build build --target vm_bench >/dev/null

# --- The shop: a work directory laid out as a web server runs Quarn.
work=$(mktemp -d /tmp/quarn-bench.XXXXXX)
lighttpd_pid=$work/lighttpd.pid
fpm_pid=
cleanup() {
  lighttpd_stop "$lighttpd_pid" || true
  if [ -n "$fpm_pid" ]; then kill "$fpm_pid" 2>/dev/null || true; wait "$fpm_pid" 2>/dev/null || true; fi
  if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "Work directory kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
results_tsv=$work/results.tsv
: >"$results_tsv"

cgi=$work/cgi-bin tpl=$work/templates
mkdir -p "$cgi" "$tpl" "$work/db" "$work/htdocs" "$work/php" "$work/log"
for p in quarn qnl-compile quarn_pg.so; do
  if [ -e "$bin/$p" ]; then ln -s "$bin/$p" "$cgi/$p"; fi
done
cp bench/templates/*.htm "$tpl/"
cat >"$work/quarn.conf" <<CONF
DBROOT $work/db
QUARN_TEMPLATEROOT $tpl
QUARN_CGIBIN http://bench/cgi-bin/quarn
QUARN_BASEREF http://bench
QUARN_DBUSER bench
QUARN_DBPASSWORD bench
CONF
# Every program of the run, Quarn and the floor alike, sees this environment.
export QUARN_CONF_FILE=$work/quarn.conf REQUEST_METHOD=GET QUERY_STRING=
"$bin/quarn-admin" init >/dev/null
catalog_sql | "$bin/quarn-admin" sql >"$work/log/sql.log" 2>&1 || { cat "$work/log/sql.log" >&2; exit 1; }

# Two more product tables of the same shape, indexed as the product list
# reads them, of 10 and of 100 000 rows, each with a page listing 10 of them.
{
  echo "BEGIN;"
  for t in SMALL LARGE; do
    echo "CREATE TABLE $t (\"INDEX\" VARCHAR(24), NAME VARCHAR(254), PRICE DOUBLE PRECISION, ACTIVE BOOLEAN, priority INTEGER, TEMPLATE VARCHAR(24));"
    echo "CREATE INDEX ${t}_LIST ON $t (ACTIVE, priority);"
  done
  echo "INSERT INTO PRODUCTCATEGORIES (\"INDEX\", NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) VALUES ('11', 'SMALL', '0', 1, 2, ''), ('12', 'LARGE', '0', 1, 3, '');"
  echo "INSERT INTO TAXES (PROFILEID, CATEGORYID, TAX) VALUES ('t0', '11', 16), ('t0', '12', 16);"
  echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
  echo "  INSERT INTO LARGE SELECT 'p' || i, 'Product ' || i, i % 1000 + 0.99, 1, i, '' FROM n;"
  echo "INSERT INTO SMALL SELECT * FROM LARGE WHERE priority <= 10;"
  echo "COMMIT;"
} | sqlite3 "$work/db/quarn.db"
for t in SMALL LARGE; do
  printf '%s\n' '<ul>%%PRODUCTLIST["'$t'", 10]<li><a href="%%PRODUCTLINK">%%PRODUCT.[NAME]</a> %%price[%%PRODUCT.[PRICE]] %%currency</li>' \
    '%%PRODUCTEND</ul>%%productnext["weiter"]' >"$tpl/$t.htm"
done

# A template of 32 KB (just under the compiler's limits of 32 000 bytes of
# template text and 4096 bytes of p-code): a product table page of HTML with
# islands, in blocks that keep the parser's stack short.
{
  printf '<!DOCTYPE html>\n<html><head><title>%%%%var["TITLE", "Katalog"]</title></head><body>\n'
  for ((b = 1; b <= 29; b++)); do
    printf '%%%%IF[%%%%var["BLOCK%d", 1] = 1]\n<h2 class="section">Abschnitt %d: Neuheiten und Angebote der Woche</h2>\n<p>Solange der Vorrat reicht.</p>\n' "$b" "$b"
    printf '<table class="products" summary="Produkte des Abschnitts %d"><tr><th>Artikel</th><th>Beschreibung</th><th>Preis</th></tr>\n' "$b"
    for ((r = 1; r <= 4; r++)); do
      printf '<tr><td class="name">Artikel %d-%d</td><td class="descr">Eine ausführliche Beschreibung des Artikels mit allen Angaben zu Größe, Farbe und Lieferzeit.</td>' "$b" "$r"
      printf '<td class="price">%%%%toprice[%d.5 * %d]</td></tr>\n' "$b" "$r"
    done
    printf '</table>\n%%%%ENDIF\n'
  done
  printf '</body></html>\n'
} >"$tpl/big.htm"

cd "$cgi"
# Every page once: compiled now, and checked to be what it should be.
QUERY_STRING=HTML=catalog.htm "$bin/quarn" >"$work/page"
grep -q 'Product 20<' "$work/page" || { echo "bench: the catalog page is not right:" >&2; cat "$work/page" >&2; exit 1; }
for t in SMALL LARGE; do
  QUERY_STRING=HTML=$t.htm "$bin/quarn" | grep -q 'Product 10<' || { echo "bench: $t.htm is not right" >&2; exit 1; }
done
status=0; "$bin/qnl-compile" "$tpl/big.htm" || status=$?
[ "$status" = 1 ] || { echo "bench: big.htm does not compile (status $status):" >&2; cat error.qnl >&2; exit 1; }
status=0; "$bin/qnl-compile" "$tpl/loop.htm" || status=$?
[ "$status" = 1 ] || { echo "bench: loop.htm does not compile (status $status):" >&2; cat error.qnl >&2; exit 1; }
# The session the refresh rows renew (the one just made), and its page.
id=$(sqlite3 "$work/db/quarn.db" 'select "INDEX" from SESSIONS order by ENTRYTIME desc limit 1')
QUERY_STRING="HTML=catalog.htm&ID=$id" "$bin/quarn" | grep -q "ID=$id.*Product 20<" ||
  { echo "bench: the catalog page does not renew session $id" >&2; exit 1; }

# The CGI floor writes the bytes of the catalog page just answered.
cc -O2 -DPAGE_FILE="\"$work/page\"" -o "$cgi/floor" "$top/bench/floor.c"

echo "Quarn benchmark: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)$([ "$quick" = 1 ] && echo ', quick run')" >&2

# --- One request as a whole process: each command through the same wrapper
# (env setting the query) in the same environment.
if [ "$quick" = 1 ]; then runs=(--warmup 3 --runs 20); else runs=(--warmup 10 --runs 150); fi
: >"$work/empty.conf"  # settings without DBROOT: quarn refuses the request
echo "One request as a whole process (hyperfine)..." >&2
hyperfine -N "${runs[@]}" --style none --export-json "$work/process.json" \
  -n floor "env QUERY_STRING=HTML=catalog.htm $cgi/floor" \
  -n refused "env QUARN_CONF_FILE=$work/empty.conf QUERY_STRING=HTML=catalog.htm $bin/quarn" \
  -n first "env QUERY_STRING=HTML=catalog.htm $bin/quarn" \
  -n refresh "env QUERY_STRING=HTML=catalog.htm&ID=$id $bin/quarn" \
  -n small "env QUERY_STRING=HTML=SMALL.htm&ID=$id $bin/quarn" \
  -n large "env QUERY_STRING=HTML=LARGE.htm&ID=$id $bin/quarn" >/dev/null
# Compiling (qnl-compile's status 1 means compiled) against /bin/true.
hyperfine -N -i "${runs[@]}" --style none --export-json "$work/compile.json" \
  -n true "/bin/true" -n compile "$bin/qnl-compile $tpl/big.htm" >/dev/null 2>&1
ms() { jq -r --arg n "$2" '.results[] | select(.command == $n) | .median * 1000 | . * 1000 | round / 1000' "$work/$1.json"; }
row proc.floor "One request: CGI floor (C program, same bytes)" "$(ms process floor)" ms "" - - - =
row proc.refused "One request: refused for a missing setting" "$(ms process refused)" ms "start-up, no database" proc.floor "floor" - -
row proc.first "One request: catalog page, first visit" "$(ms process first)" ms "new session, 20 products" proc.floor "floor" "<=1.5" -
row proc.refresh "One request: catalog page, refresh (ID)" "$(ms process refresh)" ms "" proc.floor "floor" - -
row list.small "10-row product list over 10 rows" "$(ms process small)" ms "one request" - - - -
row list.large "10-row product list over 100 000 rows" "$(ms process large)" ms "one request" list.small "10 rows" "<=2" -
row compile.true "/bin/true" "$(ms compile true)" ms "process start" - - - =
row compile.big "Compile a 32 KB template (qnl-compile)" "$(ms compile compile)" ms "$(wc -c <"$tpl/big.htm") bytes" compile.true "/bin/true" "<=2" -

# --- The interpreter per instruction, in process.
echo "Loop-heavy template in the interpreter (Google Benchmark)..." >&2
if [ "$quick" = 1 ]; then min_time=0.2; else min_time=2; fi
"$bin/vm_bench" "$tpl/loop.htm.p" --benchmark_min_time="$min_time" --benchmark_format=json >"$work/vm.json"
bm() { jq -r --arg n "$1" '.benchmarks[] | select(.name == $n) | .'"$2" "$work/vm.json"; }
run_us=$(bm template real_time) insns=$(bm template instructions)
ns=$(awk -v t="$run_us" -v n="$insns" 'BEGIN { printf "%.2f", t * 1000 / n }')
row vm.native "The same work written in C++ (one run)" "$(bm native real_time)" µs "" - - - =
row vm.run "Loop-heavy template (one run, in process)" "$run_us" µs "$insns instructions" vm.native "C++" - -
row vm.insn "Loop-heavy template, per instruction" "$ns" ns "" - - - -

# --- HTTP through lighttpd under wrk.  Each server has a copy of the shop's
# database of its own, so that one's connections (FastCGI and php-fpm keep
# theirs open) do not change how SQLite works for another.  php-fpm: a pool
# of its own with 4 children and opcache.
cp "$top/bench/catalog.php" "$work/htdocs/catalog.php"
sqlite3 "$work/db/quarn.db" ".backup '$work/php/shop.db'"
mkdir -p "$work/db-fastcgi"
sqlite3 "$work/db/quarn.db" ".backup '$work/db-fastcgi/quarn.db'"
sed -e "s|^DBROOT .*|DBROOT $work/db-fastcgi|" "$work/quarn.conf" >"$work/fastcgi.conf"
sqlite3 "$work/php/shop.db" 'PRAGMA journal_mode=WAL' >/dev/null
fpm_user=$(id -un)
cat >"$work/php-fpm.conf" <<CONF
[global]
error_log = $work/log/php-fpm.log
daemonize = no
[bench]
user = $fpm_user
listen = $work/php-fpm.sock
pm = static
pm.max_children = 4
env[BENCH_SHOP_DB] = $work/php/shop.db
CONF
root_flag=; [ "$(id -u)" -eq 0 ] && root_flag=-R
"$php_fpm" $root_flag -y "$work/php-fpm.conf" -d opcache.enable=1 -d opcache.validate_timestamps=0 &
fpm_pid=$!
for ((i = 0; i < 100; i++)); do [ -S "$work/php-fpm.sock" ] && break; sleep 0.1; done

port=$(free_port)
# lighttpd_conf FASTCGI: the configuration, with Quarn as FastCGI (4
# processes, as many as php-fpm has children) when FASTCGI is 1.
lighttpd_conf() {
  cat <<CONF
server.document-root = "$work/htdocs"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/log/lighttpd.log"
server.pid-file = "$lighttpd_pid"
server.max-connections = 256
server.modules = ("mod_alias", "mod_cgi", "mod_setenv", "mod_fastcgi")
alias.url = ("/cgi-bin/" => "$cgi/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.add-environment = ("QUARN_CONF_FILE" => "$work/quarn.conf")
fastcgi.server = (
  ".php" => (("socket" => "$work/php-fpm.sock")),
CONF
  [ "$1" = 1 ] && cat <<CONF
  "/fcgi/quarn" => (("socket" => "$work/quarn-fcgi.sock", "bin-path" => "$cgi/quarn",
                     "max-procs" => 4, "check-local" => "disable",
                     "bin-environment" => ("QUARN_CONF_FILE" => "$work/fastcgi.conf"))),
CONF
  echo ")"
}
base=http://127.0.0.1:$port
# Does this build answer FastCGI?  Try one request.  A build that answers
# CGI only takes the socket for an empty CGI request, answers it and exits,
# which lighttpd logs as "child exited"; a FastCGI build stays up.  Without
# FastCGI, lighttpd serves the rest.
fastcgi=0 no_fastcgi="n/a (this build answers CGI only)"
lighttpd_conf 1 >"$work/lighttpd.conf"
if lighttpd_start "$work/lighttpd.conf" "$lighttpd_pid" && page_ok "$base/fcgi/quarn?HTML=catalog.htm"; then
  fastcgi=1
else
  lighttpd_stop "$lighttpd_pid"
  if ! grep -q 'child exited' "$work/log/lighttpd.log"; then
    no_fastcgi="n/a (the FastCGI request failed)"
    echo "bench: Quarn as FastCGI did not answer the catalog page; lighttpd's log:" >&2
    cat "$work/log/lighttpd.log" >&2
  fi
  lighttpd_conf 0 >"$work/lighttpd.conf"
  lighttpd_start "$work/lighttpd.conf" "$lighttpd_pid" || { echo "bench: lighttpd does not start" >&2; cat "$work/log/lighttpd.log" >&2; exit 1; }
fi
for u in "/cgi-bin/quarn?HTML=catalog.htm" "/cgi-bin/floor?HTML=catalog.htm" "/catalog.php"; do
  page_ok "$base$u" || { echo "bench: $u does not answer the catalog page" >&2; cat "$work/log/"*.log >&2; exit 1; }
done

echo "HTTP through lighttpd under wrk, ${wrk_seconds} s each..." >&2
for c in 1 4 16; do
  http_rows "http.php.c$c" "php-fpm (4 children, opcache), $c conn." "$base/catalog.php" "$c" - - - =
  http_rows "http.floor.c$c" "CGI floor, $c conn." "$base/cgi-bin/floor?HTML=catalog.htm" "$c" "http.php.c$c.rps" "php-fpm" - =
  target=-; [ "$c" = 4 ] && target=">=1"
  http_rows "http.cgi.c$c" "Quarn as CGI, $c conn." "$base/cgi-bin/quarn?HTML=catalog.htm" "$c" "http.php.c$c.rps" "php-fpm" "$target"
  target=-; [ "$c" = 4 ] && target=">=3"
  if [ "$fastcgi" = 1 ]; then
    http_rows "http.fcgi.c$c" "Quarn as FastCGI (4 processes), $c conn." "$base/fcgi/quarn?HTML=catalog.htm" "$c" "http.php.c$c.rps" "php-fpm" "$target"
  else
    row "http.fcgi.c$c.rps" "Quarn as FastCGI, $c conn." "n/a" "" "$no_fastcgi" "http.php.c$c.rps" "php-fpm" "$target" "+"
  fi
done
# The latency target: the 99th percentile at 4 connections against the median.
row http.cgi.c4.tail "Quarn as CGI, 4 conn.: p99 against median" "$(awk -F'\t' '$1 == "_http.cgi.c4.p99" { print $3 }' "$results_tsv")" ms "" \
  _http.cgi.c4.p50 "median" "<=5" -
lighttpd_stop "$lighttpd_pid"

# --- PostgreSQL, on a throw-away server (bench/pg.sh).
echo "PostgreSQL..." >&2
results_tsv=$results_tsv "$top/scripts/with-postgres.sh" "$top/bench/pg.sh" "$work" ||
  row pg.failed "PostgreSQL: catalog page" "n/a" "" "the PostgreSQL part failed (see above)" - - - +

# --- The table, against the kept run; a full run is kept.
cd "$top"
kept=bench/results/last.tsv
bench/report.sh "$results_tsv" "$kept" "$([ "$quick" = 1 ] && echo "quick run, not kept; " || true)$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$work/table.md"
if [ "$quick" != 1 ]; then
  [ -f "$kept" ] && { mv "$kept" bench/results/previous.tsv; [ -f bench/results/last.md ] && mv bench/results/last.md bench/results/previous.md; }
  cp "$results_tsv" "$kept"
  cp "$work/table.md" bench/results/last.md
  echo "Kept in bench/results/last.tsv and last.md (the run before: previous.*)."
fi
