#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests.
#
#   postgres.sh start [STATE]   a new cluster in a new temporary folder (owned by the postgres user
#                               when run as root), listening on 127.0.0.1 only, on a free port,
#                               password authentication over TCP, its socket in that folder; waits
#                               until it answers, then makes a test role with a generated password
#                               and a database it owns, and a role qx_nologin that cannot log in,
#                               which the test role is a member of (it may give objects to it)
#   postgres.sh stop [STATE]    stops the server and removes its folder
#   postgres.sh env [STATE]     prints the connection parameters as shell assignments
#                               (QX_POSTGRES_HOST, _PORT, _USER, _PASSWORD, _DATABASE)
#
# STATE is the folder that remembers the running server (default: .qx-services/postgres under
# the current folder); the CTest fixture passes one per build tree. Its file "env" (mode 0600)
# holds the assignments. The cluster itself never lives in STATE: a build tree may lie where the
# server's user cannot reach (/root). Programs come from /usr/lib/postgresql/<version>/bin
# (QX_PG_BIN overrides); the temporary folder is made under QX_SERVICE_TMP (default /tmp).
set -euo pipefail

cmd=${1:-}
state=${2:-$PWD/.qx-services/postgres}
pgbin=${QX_PG_BIN:-}
if [ -z "$pgbin" ]; then
  for v in 15 $(ls /usr/lib/postgresql 2>/dev/null | sort -rn); do
    if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then pgbin=/usr/lib/postgresql/$v/bin; break; fi
  done
fi

say() { echo "postgres.sh: $*" >&2; }
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Runs a server program as the server's user: the postgres user when we are root (the server
# refuses to run as root), else ourselves. The working folder is the cluster's, which that user
# can always reach.
as_server() { run_as_server postgres "$data" "$@"; }


stop() {
  [ -f "$state/datadir" ] || { rm -f "$state/env"; return 0; }
  data=$(cat "$state/datadir")
  if [ -f "$data/db/postmaster.pid" ]; then
    as_server "$pgbin/pg_ctl" -D "$data/db" -m immediate -w -t 60 stop >/dev/null 2>&1 || {
      # pg_ctl could not stop it: end the server we started by its own process id.
      pid=$(head -n 1 "$data/db/postmaster.pid" 2>/dev/null || true)
      if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
    }
  fi
  case "$data" in
    */qx-postgres.*) rm -rf "$data" ;;
  esac
  rm -f "$state/env" "$state/datadir"
}

start() {
  [ -n "$pgbin" ] || { say "no PostgreSQL server programs under /usr/lib/postgresql (scripts/install-deps.sh installs them)"; exit 1; }
  require_server_user postgres
  stop  # a server a killed run left behind
  new_data_folder postgres
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$data"; fi
  chmod 700 "$data"

  # The superuser has no password, so it can log in only over the socket, in a folder only the
  # server's user can enter; over TCP every role needs its password.
  as_server "$pgbin/initdb" -D "$data/db" -U postgres -E UTF8 --locale=C --no-sync --no-instructions \
    --auth-local=trust --auth-host=scram-sha-256 >"$data/initdb.log" 2>&1 || {
    cat "$data/initdb.log" >&2
    say "initdb failed"
    exit 1
  }
  as_server tee "$data/db/pg_hba.conf" >/dev/null <<EOF
local all all trust
host all all 127.0.0.1/32 scram-sha-256
EOF

  local port=
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    if as_server "$pgbin/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories='$data'" \
        -o "-c unix_socket_permissions=0700 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        -o "-c max_connections=200" start >/dev/null 2>&1; then
      break
    fi
    port=
  done
  if [ -z "$port" ]; then
    tail -n 20 "$data/server.log" >&2 || true
    say "the server did not start"
    stop
    exit 1
  fi

  # Waits until the server answers over TCP (pg_ctl waited for the socket).
  for _ in $(seq 1 120); do
    if as_server "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port"; then break; fi
    sleep 0.5
  done
  as_server "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port" || { say "the server does not answer"; stop; exit 1; }

  local password
  password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')
  # The password travels on standard input, never on a command line. The test role may make roles
  # of its own (a test's login with a password of its choice).
  as_server "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$data" -p "$port" -U postgres -d postgres >/dev/null <<EOF
CREATE ROLE qx_test LOGIN CREATEROLE PASSWORD '$password';
CREATE DATABASE qx_test OWNER qx_test;
CREATE ROLE qx_nologin NOLOGIN;
GRANT qx_nologin TO qx_test;
EOF
  umask 077
  cat > "$state/env.tmp" <<EOF
QX_POSTGRES_HOST=127.0.0.1
QX_POSTGRES_PORT=$port
QX_POSTGRES_USER=qx_test
QX_POSTGRES_PASSWORD=$password
QX_POSTGRES_DATABASE=qx_test
EOF
  mv "$state/env.tmp" "$state/env"
  say "server on 127.0.0.1:$port, cluster in $data"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$state/env" ] || { say "no server is running for $state (postgres.sh start)"; exit 1; }
    cat "$state/env"
    ;;
  *)
    echo "usage: $0 start|stop|env [STATE]" >&2
    exit 2
    ;;
esac
