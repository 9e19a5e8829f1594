#!/usr/bin/env bash
# Runs a command against a throw-away PostgreSQL server.
#
#   scripts/with-postgres.sh COMMAND [ARG...]
#
# Creates a data directory under /tmp, starts a server on a free loopback
# port (unix socket in that directory, password authentication), runs
# COMMAND with QUARN_TEST_PG set to a libpq URI of the superuser quarn/quarn
# on the database "postgres" (and the server's bin directory first on
# PATH, for psql), then stops the server, removes the directory
# and exits with COMMAND's status.  PostgreSQL refuses to run as root, so
# root runs the server as the user "postgres" (created by the Debian
# package); anyone else runs it as themselves.  The server is tuned for
# tests, not for keeping data: no fsync, small buffers.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

die() {
  echo "with-postgres: $*" >&2
  exit 1
}

bindir=
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && bindir=$d  # the glob sorts, so the newest wins
done
[ -n "$bindir" ] || die "no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps.sh installs it)"

if [ "$(id -u)" -eq 0 ]; then
  server_user=postgres
  id -u "$server_user" >/dev/null 2>&1 || die "user '$server_user' missing (it comes with the Debian package postgresql)"
  as_server() { runuser -u "$server_user" -- "$@"; }
  # Root's own TMPDIR may be closed to the server user.
  dir=$(mktemp -d /tmp/quarn-pg.XXXXXX)
  chown "$server_user": "$dir"
else
  as_server() { "$@"; }
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quarn-pg.XXXXXX")
fi
chmod 700 "$dir"
data=$dir/data
log=$dir/server.log

cleanup() {
  if [ -f "$data/postmaster.pid" ]; then
    (cd "$dir" && as_server "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1) || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server user's commands run from the data's parent: the caller's
# working directory may be closed to that user.
here=$PWD
cd "$dir"

printf 'quarn\n' >"$dir/pwfile"
[ "$(id -u)" -eq 0 ] && chown "$server_user": "$dir/pwfile"
as_server "$bindir/initdb" -D "$data" -U quarn --pwfile="$dir/pwfile" --auth=scram-sha-256 \
  -E UTF8 --locale=C --no-sync --no-instructions >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; die "initdb failed"; }
rm -f "$dir/pwfile"

# A free port: one that nobody answers on, and that the server could bind
# (another process may take it in between, so a failed start tries anew).
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
started=
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  port_in_use "$port" && continue
  if as_server "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 -s \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='$dir'" \
      -o "-c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
      -o "-c shared_buffers=16MB -c max_connections=200 -c logging_collector=off" start >"$dir/pg_ctl.out" 2>&1; then
    started=1
    break
  fi
  grep -q -i 'could not bind\|address already in use\|could not create any TCP/IP sockets' "$log" 2>/dev/null ||
    { cat "$dir/pg_ctl.out" "$log" >&2 2>/dev/null || true; die "the server did not start"; }
  : >"$log"
done
[ -n "$started" ] || { cat "$log" >&2 2>/dev/null || true; die "no free port for the server"; }

export QUARN_TEST_PG="postgresql://quarn:quarn@127.0.0.1:$port/postgres"
# The server's own client tools (psql creates the tests' databases).
export PATH="$bindir:$PATH"
cd "$here"
set +e
"$@"
status=$?
set -e
exit "$status"
