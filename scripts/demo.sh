#!/usr/bin/env bash
# Prepares the demo shop and serves it with lighttpd at
# http://127.0.0.1:8080/ until interrupted.
#
#   scripts/demo.sh              prepare build/demo and serve it, quarn as CGI
#   scripts/demo.sh fastcgi      the same, quarn as FastCGI started by lighttpd
#                                (mod_fastcgi with bin-path)
#   scripts/demo.sh spawn-fcgi   the same, quarn as FastCGI started by spawn-fcgi
#                                on a socket of its own, lighttpd connecting to it
#   scripts/demo.sh --prepare    only prepare (the browser test starts the server itself)
#
# The demo directory holds one lighttpd configuration for each way:
# lighttpd.conf (CGI), lighttpd-fastcgi.conf and lighttpd-spawn-fcgi.conf.
#
# Environment: QUARN_DEMO_DIR (default build/demo), QUARN_DEMO_PORT (8080),
# QUARN_DEMO_BIN (the programs; default build/bin), QUARN_DEMO_DATABASE (a
# PostgreSQL connection URI; default: the SQLite file in the demo directory),
# QUARN_DEMO_DBUSER and QUARN_DEMO_DBPASSWORD (its user and password).
#
# The demo directory:
#   cgi-bin/      quarn and qnl-compile, side by side (the web server runs
#                 quarn in this directory)
#   templates/    the shop's templates (the template root), copied from
#                 demo/templates; a template edited here is kept until its
#                 original in demo/templates changes
#   htdocs/       the style sheet, served as it is
#   db/           the SQLite shop database quarn.db (the database root)
#   quarn.conf    the settings quarn reads (QUARN_CONF_FILE)
#   passwords     the demo logins' passwords (readable by you alone)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
demo=${QUARN_DEMO_DIR:-$top/build/demo}
port=${QUARN_DEMO_PORT:-8080}
bin=${QUARN_DEMO_BIN:-$top/build/bin}
database=${QUARN_DEMO_DATABASE:-}
prepare_only=false
mode=cgi
case "${1:-}" in
  --prepare) prepare_only=true ;;
  ""|cgi) ;;
  fastcgi|spawn-fcgi) mode=$1 ;;
  *) echo "usage: $0 [cgi|fastcgi|spawn-fcgi|--prepare]" >&2; exit 2 ;;
esac

# lighttpd comes with the build's packages (scripts/install-deps.sh).
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)

mkdir -p "$demo/cgi-bin" "$demo/templates" "$demo/db" "$demo/htdocs" "$demo/log"
ln -sf "$bin/quarn" "$demo/cgi-bin/quarn"
ln -sf "$bin/qnl-compile" "$demo/cgi-bin/qnl-compile"
[ -f "$bin/quarn_pg.so" ] && ln -sf "$bin/quarn_pg.so" "$demo/cgi-bin/quarn_pg.so"

# Templates and the style sheet.  cp -u copies a file only when the original
# is newer than the copy, so an operator's edit in the demo directory stays
# until the original changes; the copy gets the present time, so quarn
# compiles it again.
(cd demo/templates && find . -type d -exec mkdir -p "$demo/templates/{}" \;)
(cd demo/templates && find . -type f -name '*.htm' -exec cp -u {} "$demo/templates/{}" \;)
cp -u demo/htdocs/* "$demo/htdocs/"

{
  echo "# Settings of the demo shop (see README.md, \"Configuration\")."
  echo "DBROOT $demo/db"
  echo "QUARN_TIMEOUT 20"
  echo "QUARN_TEMPLATEROOT $demo/templates"
  echo "QUARN_CGIBIN http://127.0.0.1:$port/cgi-bin/quarn"
  echo "QUARN_BASEREF http://127.0.0.1:$port"
  echo "QUARN_DBUSER ${QUARN_DEMO_DBUSER:-demo}"
  echo "QUARN_DBPASSWORD ${QUARN_DEMO_DBPASSWORD:-demo}"
  # A reserved name: the card page shows the provider's applet element, but
  # no browser fetches anything from it.
  echo "QUARN_PAYMENTURL https://zahlung.example"
  [ -n "$database" ] && echo "QUARN_DATABASE $database"
} > "$demo/quarn.conf"
export QUARN_CONF_FILE=$demo/quarn.conf
admin="$bin/quarn-admin"

"$admin" init >/dev/null
# The demo data goes in once: its load is one transaction, so a shop that has
# the table browser's list has all of it.
loaded=false
if ! echo "select count(*) from ADMINTABLES" | "$admin" sql >/dev/null 2>&1; then
  echo "Loading the demo data"
  iconv -f UTF-8 -t ISO-8859-1 demo/data.sql | "$admin" sql
  loaded=true
fi

# Passwords of the demo logins: drawn once, kept in a file of the owner's.
if $loaded || [ ! -s "$demo/passwords" ]; then
  umask 077
  {
    for login in admin kunde; do
      echo "$login $(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)"
    done
  } > "$demo/passwords.new"
  while read -r login password; do
    echo "$password" | "$admin" passwd "$login" >/dev/null
  done < "$demo/passwords.new"
  mv "$demo/passwords.new" "$demo/passwords"
fi

# What every way of serving has in common: the style sheet, the log, the
# start page's redirect.
common() {
  cat <<CONF
server.document-root = "$demo/htdocs"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$demo/log/error.log"
server.pid-file = "$demo/lighttpd.pid"
mimetype.assign = (".css" => "text/css; charset=utf-8", ".html" => "text/html")
url.redirect = ("^/\$" => "/cgi-bin/quarn")
CONF
}

# CGI: lighttpd starts quarn for every request.
{
  common
  cat <<CONF
server.modules = ("mod_alias", "mod_cgi", "mod_setenv", "mod_redirect")
alias.url = ("/cgi-bin/" => "$demo/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.add-environment = ("QUARN_CONF_FILE" => "$demo/quarn.conf")
CONF
} > "$demo/lighttpd.conf"

# A FastCGI configuration: lighttpd passes the program's requests to the
# processes on socket $1; further lines of the backend ($2) may follow.
fastcgi_conf() {
  common
  cat <<CONF
server.modules = ("mod_fastcgi", "mod_redirect")
fastcgi.server = ("/cgi-bin/quarn" => ((
  "socket" => "$1",$2
  "check-local" => "disable"
)))
CONF
}

# FastCGI, started by lighttpd: bin-path names quarn, which lighttpd starts
# in its own directory with a listening socket as standard input; the
# settings come from the process's environment (bin-environment).
fastcgi_conf "$demo/quarn.socket" "
  \"bin-path\" => \"$demo/cgi-bin/quarn\",
  \"bin-environment\" => (\"QUARN_CONF_FILE\" => \"$demo/quarn.conf\"),
  \"max-procs\" => 2," > "$demo/lighttpd-fastcgi.conf"

# FastCGI, started by spawn-fcgi: lighttpd only connects to the socket.
fastcgi_conf "$demo/quarn-spawned.socket" "" > "$demo/lighttpd-spawn-fcgi.conf"

$prepare_only && exit 0

echo
echo "Demo shop:            http://127.0.0.1:$port/"
echo "Administration area:  http://127.0.0.1:$port/cgi-bin/quarn?HTML=admin/index.htm"
while read -r login password; do
  echo "  login $login, password $password"
done < "$demo/passwords"
echo "(the passwords are kept in $demo/passwords)"
case $mode in
  cgi)
    echo "Serving (quarn as CGI) until you press Ctrl-C"
    exec "$lighttpd" -D -f "$demo/lighttpd.conf" ;;
  fastcgi)
    echo "Serving (quarn as FastCGI, started by lighttpd) until you press Ctrl-C"
    exec "$lighttpd" -D -f "$demo/lighttpd-fastcgi.conf" ;;
  spawn-fcgi)
    # spawn-fcgi comes with the build's packages (scripts/install-deps.sh).
    spawn=$(command -v spawn-fcgi || echo /usr/bin/spawn-fcgi)
    rm -f "$demo/quarn-spawned.socket" "$demo/quarn-spawned.pid"
    QUARN_CONF_FILE=$demo/quarn.conf "$spawn" -s "$demo/quarn-spawned.socket" -P "$demo/quarn-spawned.pid" \
      -F 2 -d "$demo/cgi-bin" -- "$demo/cgi-bin/quarn" >/dev/null
    stop_spawned() { xargs kill < "$demo/quarn-spawned.pid" 2>/dev/null || true; }
    trap stop_spawned EXIT
    trap 'exit 0' INT TERM
    echo "Serving (quarn as FastCGI, started by spawn-fcgi) until you press Ctrl-C"
    "$lighttpd" -D -f "$demo/lighttpd-spawn-fcgi.conf" ;;
esac
