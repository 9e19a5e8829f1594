# Shared by bench/run.sh and bench/pg.sh (sourced): the catalog shop's data,
# lighttpd, wrk and the rows of the results file.

# Seconds each wrk measurement runs (BENCH_QUICK=1 shortens the whole run).
if [ "${BENCH_QUICK:-0}" = 1 ]; then wrk_seconds=${BENCH_WRK_SECONDS:-2}; else wrk_seconds=${BENCH_WRK_SECONDS:-8}; fi

# The catalog page's data in the shop's SQL dialect (quarn-admin sql), so the
# same statements make the SQLite and the PostgreSQL shop: a product table of
# 40 active products (the page lists 20 and links to the next 20), its
# category, the visitor customer and its tax.
catalog_sql() {
  echo "CREATE TABLE CATALOG (INDEX VARCHAR(24) NOT NULL UNIQUE, NAME VARCHAR(80), PRICE DOUBLE PRECISION, ACTIVE BOOLEAN, priority INTEGER, TEMPLATE VARCHAR(24));"
  echo "CREATE INDEX CATALOG_LIST ON CATALOG (ACTIVE, priority);"
  local i
  for ((i = 1; i <= 40; i++)); do
    echo "INSERT INTO CATALOG (INDEX, NAME, PRICE, ACTIVE, priority, TEMPLATE) VALUES ('p$i', 'Product $i', $((i * 7 % 90)).99, TRUE, $i, '');"
  done
  echo "INSERT INTO PRODUCTCATEGORIES (INDEX, NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) VALUES ('10', 'CATALOG', '0', TRUE, 1, '');"
  echo "INSERT INTO CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) VALUES ('c0', 'ANONYM', '', 'g0', 't0', 'd0', 0);"
  echo "INSERT INTO TAXES (PROFILEID, CATEGORYID, TAX) VALUES ('t0', '10', 16);"
}

# A loopback port nobody answers on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# lighttpd_start CONF PIDFILE: starts lighttpd as a daemon; fails when it
# does not start (a FastCGI program it spawns that does not stay up fails
# the start, too).
lighttpd_start() {
  # Not the environment of hyperfine's commands: a server gives its programs
  # the settings its configuration names.
  env -u REQUEST_METHOD -u QUERY_STRING -u QUARN_CONF_FILE "$lighttpd" -f "$1" >/dev/null 2>&1 || return 1
  local i
  for ((i = 0; i < 50; i++)); do [ -s "$2" ] && return 0; sleep 0.1; done
  return 1
}

# lighttpd_stop PIDFILE: stops the lighttpd of that pid file (its FastCGI
# programs go with it) and waits until it is gone.
lighttpd_stop() {
  [ -s "$1" ] || return 0
  local pid i
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$1"
}

# page_ok URL: the page answers 200 and lists the 20th product, so that wrk
# measures pages, not error pages.
page_ok() {
  local body
  body=$(curl -s -f --max-time 20 "$1") || return 1
  grep -q 'Product 20<' <<<"$body"
}

# wrk_measure URL CONNECTIONS: prints "requests/s median-ms p99-ms errors"
# (errors: non-2xx answers, socket errors and timeouts).
wrk_measure() {
  local threads=$(($2 < 2 ? $2 : 2))
  wrk -t "$threads" -c "$2" -d "${wrk_seconds}s" --timeout 20s --latency "$1" | awk '
    function ms(v) {
      if (v ~ /us$/) return v * 0.001; if (v ~ /ms$/) return v + 0
      if (v ~ /m$/) return v * 60000; if (v ~ /s$/) return v * 1000; return v
    }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx responses:/ { err += $NF }
    /Socket errors:/ { gsub(/,/, ""); err += $4 + $6 + $8 + $10 }
    END { printf "%.1f %.3f %.3f %d\n", rps, p50, p99, err }'
}

# row KEY LABEL VALUE UNIT DETAIL BASE VS TARGET BETTER: one line of the
# results file ($results_tsv).  BASE is the key of the row the ratio is
# taken against ("-": none), VS names it, TARGET is a limit on the ratio
# (">=1", "<=1.5", "-"), BETTER says which way is better ("+" higher, "-"
# lower; "=" for a baseline, whose change is shown but never marked slower).
row() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results_tsv"
}

# http_rows KEY LABEL URL CONNECTIONS BASE VS [TARGET [BETTER]]: measures
# URL under wrk and writes its rows (requests/s, and its median and p99 for
# the latency ratio); prints the figures to the terminal as it goes.
http_rows() {
  local key=$1 label=$2 url=$3 c=$4 base=$5 vs=$6 rps p50 p99 err detail
  read -r rps p50 p99 err < <(wrk_measure "$url" "$c")
  detail="median $p50 ms, p99 $p99 ms"
  [ "$err" -gt 0 ] && detail+=", $err errors"
  printf '  %-44s %9s req/s  %s\n' "$label" "$rps" "$detail" >&2
  row "$key.rps" "$label" "$rps" "req/s" "$detail" "$base" "$vs" "${7:--}" "${8:-+}"
  row "_$key.p50" "$label, median" "$p50" "ms" "" "-" "-" "-" "-"
  row "_$key.p99" "$label, p99" "$p99" "ms" "" "-" "-" "-" "-"
}
