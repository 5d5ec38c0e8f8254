#!/usr/bin/env bash
# A throw-away MariaDB server for the tests.
#
#   mariadb.sh start [STATE]   a new data folder made by mariadb-install-db in a new temporary
#                              folder (owned by the mysql user when run as root), and a copy of
#                              it for the embedded server's tests; the server listens on
#                              127.0.0.1 only, on a free port, its socket in that folder, a small
#                              buffer pool and no binary log; waits until it answers, then makes a
#                              test account with a generated password and a database
#   mariadb.sh stop [STATE]    stops the server and removes its folder
#   mariadb.sh env [STATE]     prints the connection parameters as shell assignments
#                              (QX_MARIADB_HOST, _PORT, _USER, _PASSWORD, _DATABASE), and the
#                              embedded server's data folder and message folder
#                              (QX_MARIADB_EMBEDDED_DATADIR, QX_MARIADB_MESSAGES), the
#                              throw-away authority that signed the server's certificate and one
#                              that did not (QX_MARIADB_SSL_CA, QX_MARIADB_SSL_WRONG_CA), and a
#                              second account of any host ('qx_any'@'%': QX_MARIADB_ANY_USER,
#                              QX_MARIADB_ANY_PASSWORD), and one that may run the routines of the
#                              databases "qx_..." but not read them (QX_MARIADB_EXEC_USER,
#                              QX_MARIADB_EXEC_PASSWORD)
#
# STATE is the folder that remembers the running server (default: .qx-services/mariadb under the
# current folder); the CTest fixture passes one per build tree. Its file "env" (mode 0600) holds
# the assignments. The data folders never live in STATE: a build tree may lie where the server's
# user cannot reach (/root). The temporary folder is made under QX_SERVICE_TMP (default /tmp).
# The test account may create and drop the databases whose names start with "qx_".
set -euo pipefail

cmd=${1:-}
state=${2:-$PWD/.qx-services/mariadb}
messages=/usr/share/mysql

say() { echo "mariadb.sh: $*" >&2; }
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The server refuses to run as root: as root it runs as the mysql user, else as ourselves. The
# account of that system user (made by mariadb-install-db) logs in over the socket without a
# password; nobody else can enter the folder the socket is in.
server_user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then server_user=mysql; fi

as_server() { run_as_server mysql "$data" "$@"; }


admin() { as_server mariadb-admin --no-defaults --socket="$data/mysqld.sock" -u "$server_user" "$@"; }

# Ends the server whose process id its pid file holds, and waits until it is gone.
stop_server() {
  local pid
  pid=$(cat "$data/mysqld.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.5
  done
  kill -9 "$pid" 2>/dev/null || true
}

# A throw-away authority, the server's certificate (for 127.0.0.1) signed by it, and a second
# authority that signed nothing; keys never leave the data folder.
make_certificates() {
  local ssl="$data/ssl"
  mkdir -p "$ssl"
  (
    cd "$ssl"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quonix test CA" -keyout ca-key.pem -out ca.pem
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quonix wrong CA" -keyout wrong-ca-key.pem \
      -out wrong-ca.pem
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server-key.pem -out server.csr
    printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 -extfile server.ext \
      -out server.pem
  ) >"$data/ssl.log" 2>&1 || {
    cat "$data/ssl.log" >&2
    say "the certificates could not be made"
    stop
    exit 1
  }
  if [ "$(id -u)" -eq 0 ]; then chown -R mysql: "$ssl"; fi
  chmod 700 "$ssl"
}

stop() {
  [ -f "$state/datadir" ] || { rm -f "$state/env"; return 0; }
  data=$(cat "$state/datadir")
  stop_server
  case "$data" in
    */qx-mariadb.*) rm -rf "$data" ;;
  esac
  rm -f "$state/env" "$state/datadir"
}

start() {
  command -v mariadbd >/dev/null 2>&1 || [ -x /usr/sbin/mariadbd ] || {
    say "no mariadbd (scripts/install-deps.sh installs it)"
    exit 1
  }
  require_server_user mysql
  local mariadbd=/usr/sbin/mariadbd
  [ -x "$mariadbd" ] || mariadbd=$(command -v mariadbd)
  stop  # a server a killed run left behind
  new_data_folder mariadb
  if [ "$(id -u)" -eq 0 ]; then chown mysql: "$data"; fi
  chmod 700 "$data"
  # A temporary folder of the server's own: servers made at the same time (tests that start one of
  # their own) otherwise share /tmp, where one's bootstrap can lose the temporary tables of another.
  mkdir "$data/tmp"
  if [ "$(id -u)" -eq 0 ]; then chown mysql: "$data/tmp"; fi

  as_server mariadb-install-db --no-defaults --user="$server_user" --datadir="$data/db" --skip-test-db \
    --skip-name-resolve --auth-root-authentication-method=socket --tmpdir="$data/tmp" \
    >"$data/install.log" 2>&1 || {
    cat "$data/install.log" >&2
    say "mariadb-install-db failed"
    stop
    exit 1
  }
  # The embedded server's tests open a data folder of their own, never the running server's.
  as_server cp -a "$data/db" "$data/embedded"
  make_certificates

  local port=
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    rm -f "$data/mysqld.pid"
    local args=(--no-defaults --datadir="$data/db" --tmpdir="$data/tmp" --socket="$data/mysqld.sock" --pid-file="$data/mysqld.pid"
      --bind-address=127.0.0.1 --port="$port" --skip-name-resolve --skip-log-bin
      --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0
      --max-connections=200 --log-error="$data/server.log" --lc-messages-dir="$messages"
      --interactive-timeout=7777
      --ssl-ca="$data/ssl/ca.pem" --ssl-cert="$data/ssl/server.pem" --ssl-key="$data/ssl/server-key.pem")
    # Detached, with no descriptor of ours but its output in the folder, so that the caller (a
    # CTest fixture, which waits for every pipe it handed out) does not wait for it.
    local run=("$mariadbd")
    if [ "$(id -u)" -eq 0 ]; then run=(runuser -u mysql -- "$mariadbd"); fi
    (
      cd "$data"
      for fd in $(ls /proc/$BASHPID/fd); do
        if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
      done
      exec setsid "${run[@]}" "${args[@]}" </dev/null >"$data/server.out" 2>&1
    ) &
    # Waits until it answers over its socket (seconds), or gives up when it ended.
    for _ in $(seq 1 120); do
      if admin ping >/dev/null 2>&1; then break; fi
      sleep 0.5
    done
    if admin ping >/dev/null 2>&1; then break; fi
    stop_server
    port=
  done
  if [ -z "$port" ]; then
    tail -n 20 "$data/server.log" >&2 || true
    say "the server did not start"
    stop
    exit 1
  fi

  local password
  password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')
  local any_password
  any_password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')
  # An account that may run the tests' routines but not read their texts.
  local exec_password
  exec_password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')
  # The password travels on standard input, never on a command line.
  as_server mariadb --no-defaults --socket="$data/mysqld.sock" -u "$server_user" >/dev/null <<EOF
CREATE USER 'qx_test'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'qx_any'@'%' IDENTIFIED BY '$any_password';
CREATE DATABASE qx_test;
GRANT ALL PRIVILEGES ON \`qx\\_%\`.* TO 'qx_test'@'127.0.0.1';
CREATE USER 'qx_exec'@'127.0.0.1' IDENTIFIED BY '$exec_password';
GRANT EXECUTE ON \`qx\\_%\`.* TO 'qx_exec'@'127.0.0.1';
EOF
  umask 077
  cat > "$state/env.tmp" <<EOF
QX_MARIADB_HOST=127.0.0.1
QX_MARIADB_PORT=$port
QX_MARIADB_USER=qx_test
QX_MARIADB_PASSWORD=$password
QX_MARIADB_DATABASE=qx_test
QX_MARIADB_EMBEDDED_DATADIR=$data/embedded
QX_MARIADB_MESSAGES=$messages
QX_MARIADB_SSL_CA=$data/ssl/ca.pem
QX_MARIADB_SSL_WRONG_CA=$data/ssl/wrong-ca.pem
QX_MARIADB_ANY_USER=qx_any
QX_MARIADB_ANY_PASSWORD=$any_password
QX_MARIADB_EXEC_USER=qx_exec
QX_MARIADB_EXEC_PASSWORD=$exec_password
EOF
  mv "$state/env.tmp" "$state/env"
  say "server on 127.0.0.1:$port, data in $data"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$state/env" ] || { say "no server is running for $state (mariadb.sh start)"; exit 1; }
    cat "$state/env"
    ;;
  *)
    echo "usage: $0 start|stop|env [STATE]" >&2
    exit 2
    ;;
esac
