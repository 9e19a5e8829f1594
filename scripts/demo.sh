#!/usr/bin/env bash
# Prepares the demo shop under build/demo and serves it with lighttpd at
# http://127.0.0.1:8080/ until interrupted.
#
#   build/demo/cgi-bin/   quarn and qnl-compile, side by side (the web server
#                         runs quarn in this directory)
#   build/demo/templates/ the shop's templates (the template root)
#   build/demo/db/        the SQLite shop database quarn.db (the database root)
#   build/demo/quarn.conf the settings quarn reads (QUARN_CONF_FILE)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
demo=$top/build/demo
port=${QUARN_DEMO_PORT:-8080}

if ! command -v lighttpd >/dev/null 2>&1; then
  echo "Installing lighttpd"
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends lighttpd ||
    { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends lighttpd; }
fi
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)

mkdir -p "$demo/cgi-bin" "$demo/templates" "$demo/db" "$demo/htdocs" "$demo/log"
ln -sf "$top/build/bin/quarn" "$demo/cgi-bin/quarn"
ln -sf "$top/build/bin/qnl-compile" "$demo/cgi-bin/qnl-compile"
[ -f "$top/build/bin/quarn_pg.so" ] && ln -sf "$top/build/bin/quarn_pg.so" "$demo/cgi-bin/quarn_pg.so"
# The starter templates; an operator's edits in the demo directory are kept.
for f in "$top"/demo/*.htm; do
  [ -e "$demo/templates/$(basename "$f")" ] || cp "$f" "$demo/templates/"
done

cat > "$demo/quarn.conf" <<CONF
# Settings of the demo shop (see README.md, "Configuration").
DBROOT $demo/db
QUARN_TIMEOUT 20
QUARN_TEMPLATEROOT $demo/templates
QUARN_CGIBIN http://127.0.0.1:$port/cgi-bin/quarn
QUARN_BASEREF http://127.0.0.1:$port
QUARN_DBUSER demo
QUARN_DBPASSWORD demo
CONF

QUARN_CONF_FILE=$demo/quarn.conf "$top/build/bin/quarn-admin" init

cat > "$demo/lighttpd.conf" <<CONF
server.document-root = "$demo/htdocs"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$demo/log/error.log"
server.modules = ("mod_alias", "mod_cgi", "mod_setenv", "mod_redirect")
alias.url = ("/cgi-bin/" => "$demo/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.add-environment = ("QUARN_CONF_FILE" => "$demo/quarn.conf")
url.redirect = ("^/\$" => "/cgi-bin/quarn")
CONF

echo "Serving the demo shop at http://127.0.0.1:$port/ (Ctrl-C stops it)"
exec "$lighttpd" -D -f "$demo/lighttpd.conf"
