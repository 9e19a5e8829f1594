#!/usr/bin/env bash
# The demo shop end to end: prepares a demo of its own (scripts/demo.sh
# --prepare) from the given build's programs, serves it with lighttpd on a
# free loopback port, and walks through it in Chromium (demo-shop.mjs).
#
#   tests/browser/run-demo.sh sqlite|postgresql BIN_DIR WORK_DIR
#
# postgresql needs QUARN_TEST_PG (a server's URI, as scripts/with-postgres.sh
# provides) and uses a new database of its own there; without it the test
# is skipped (exit status 77).  Screenshots go to WORK_DIR/screenshots.
# The run fails when a request of the walk made the shop program report a
# sanitizer error in the web server's error log.
set -euo pipefail
backend=$1 bin=$2 work=$3
top=$(cd "$(dirname "$0")/../.." && pwd)

database=
if [ "$backend" = postgresql ]; then
  if [ -z "${QUARN_TEST_PG:-}" ]; then
    echo "skipped: QUARN_TEST_PG is not set (scripts/with-postgres.sh sets it)"
    exit 77
  fi
  name="quarn_demo_$$_$RANDOM"
  psql "$QUARN_TEST_PG" -qc "CREATE DATABASE $name" >/dev/null
  database="${QUARN_TEST_PG%/*}/$name"
  # The server's user and password, from the URI (postgresql://user:password@host:port/db).
  credentials=$(echo "$QUARN_TEST_PG" | sed -n 's|^[a-z]*://\([^@/]*\)@.*|\1|p')
  export QUARN_DEMO_DBUSER=${credentials%%:*} QUARN_DEMO_DBPASSWORD=${credentials#*:}
fi

rm -rf "$work"
mkdir -p "$work"
port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")

server=
finish() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$database" ] && psql "$QUARN_TEST_PG" -qc "DROP DATABASE IF EXISTS $name" >/dev/null 2>&1
  true
}
trap finish EXIT

QUARN_DEMO_DIR=$work/demo QUARN_DEMO_PORT=$port QUARN_DEMO_BIN=$bin QUARN_DEMO_DATABASE=$database \
  "$top/scripts/demo.sh" --prepare
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
"$lighttpd" -D -f "$work/demo/lighttpd.conf" &
server=$!

# Wait until the server answers (it binds its port within moments).
for _ in $(seq 100); do
  node -e "require('net').connect($port,'127.0.0.1').on('connect',()=>process.exit(0)).on('error',()=>process.exit(1))" && break
  sleep 0.1
done

status=0
(cd "$top/tests/browser" && node demo-shop.mjs "http://127.0.0.1:$port" "$work/demo/passwords" "$work/screenshots") || status=1
if grep -q 'Sanitizer' "$work/demo/log/error.log" 2>/dev/null; then
  echo "FAILED: the shop program reported a sanitizer error:"
  grep -A20 'Sanitizer' "$work/demo/log/error.log" | head -60
  status=1
fi
exit $status
