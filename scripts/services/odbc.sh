#!/usr/bin/env bash
# The ODBC set-up for the tests: unixODBC with the SQLite, PostgreSQL and MariaDB drivers, and data
# sources on the throw-away PostgreSQL and MariaDB servers of postgres.sh and mariadb.sh.
#
#   odbc.sh start [STATE]   a new temporary folder (mode 0700) with an odbcinst.ini naming the
#                           drivers "SQLite", "PostgreSQL Unicode" and "MariaDB Unicode" (their
#                           files as their Debian packages list them) and an odbc.ini with the data
#                           sources qx_sqlite (a database file in that folder), qx_postgres and
#                           qx_mariadb (host, port, database and user of the running servers; no
#                           password: it comes from those servers' own env), both files 0600;
#                           then every scripts/services/odbc.d/*.sh, which may register more
#                           drivers and data sources with add_driver and add_dsn
#   odbc.sh stop [STATE]    removes the folder
#   odbc.sh env [STATE]     prints the assignments that point unixODBC at the folder (ODBCSYSINI,
#                           ODBCINSTINI, ODBCINI) and the data source names (QX_ODBC_SQLITE_DSN,
#                           QX_ODBC_POSTGRES_DSN, QX_ODBC_MARIADB_DSN) with the SQLite database
#                           file (QX_ODBC_SQLITE_DATABASE)
#
# STATE is the folder that remembers the set-up (default: .qx-services/odbc under the current
# folder); the CTest fixture passes one per build tree. The servers' states are its siblings
# "postgres" and "mariadb" (QX_ODBC_POSTGRES_STATE, QX_ODBC_MARIADB_STATE override); their
# fixtures start them first. The machine's own ODBC files (/etc/odbc.ini, /etc/odbcinst.ini,
# ~/.odbc.ini) are never read or written while the assignments are in force. The temporary
# folder is made under QX_SERVICE_TMP (default /tmp).
set -euo pipefail

cmd=${1:-}
state=${2:-$PWD/.qx-services/odbc}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

say() { echo "odbc.sh: $*" >&2; }
. "$here/lib.sh"

# The file of a driver as its package lists it.
driver_file() {
  local package=$1 name=$2 file
  file=$(dpkg -L "$package" 2>/dev/null | grep "/$name\$" | head -n 1 || true)
  [ -n "$file" ] && [ -f "$file" ] || { say "$package does not provide $name (scripts/install-deps.sh installs it)"; exit 1; }
  echo "$file"
}

# The assignments of a server's env as "KEY=value" lines; fails with the server script's reason.
server_env() {
  local service=$1 dir=$2
  bash "$here/$service.sh" env "$dir" || { say "the $service data source needs its server running"; exit 1; }
}

value_of() { sed -n "s/^$1=//p" <<<"$2" | head -n 1; }

# add_driver NAME FILE [KEY=VALUE...]: a driver of odbcinst.ini.
add_driver() {
  local name=$1 file=$2
  shift 2
  { echo "[$name]"; echo "Driver=$file"; printf '%s\n' "$@"; echo; } >>"$data/odbcinst.ini"
}

# add_dsn NAME DRIVER [KEY=VALUE...]: a data source of odbc.ini.
add_dsn() {
  local name=$1 driver=$2
  shift 2
  { echo "[$name]"; echo "Driver=$driver"; printf '%s\n' "$@"; echo; } >>"$data/odbc.ini"
}

stop() {
  [ -f "$state/datadir" ] || { rm -f "$state/env"; return 0; }
  data=$(cat "$state/datadir")
  case "$data" in
    */qx-odbc.*) rm -rf "$data" ;;
  esac
  rm -f "$state/env" "$state/datadir"
}

start() {
  local sqlite pg maria pgenv mariaenv
  sqlite=$(driver_file libsqliteodbc libsqlite3odbc.so)
  pg=$(driver_file odbc-postgresql psqlodbcw.so)
  maria=$(driver_file odbc-mariadb libmaodbc.so)
  pgenv=$(server_env postgres "${QX_ODBC_POSTGRES_STATE:-$(dirname "$state")/postgres}")
  mariaenv=$(server_env mariadb "${QX_ODBC_MARIADB_STATE:-$(dirname "$state")/mariadb}")
  stop
  new_data_folder odbc
  chmod 700 "$data"
  umask 077
  : >"$data/odbcinst.ini"
  : >"$data/odbc.ini"

  add_driver "SQLite" "$sqlite" "Description=SQLite 3"
  add_driver "PostgreSQL Unicode" "$pg" "Description=PostgreSQL (Unicode)"
  add_driver "MariaDB Unicode" "$maria" "Description=MariaDB (Unicode)"
  add_dsn qx_sqlite "SQLite" "Database=$data/qx_test.db"
  add_dsn qx_postgres "PostgreSQL Unicode" "Servername=$(value_of QX_POSTGRES_HOST "$pgenv")" \
    "Port=$(value_of QX_POSTGRES_PORT "$pgenv")" "Database=$(value_of QX_POSTGRES_DATABASE "$pgenv")" \
    "Username=$(value_of QX_POSTGRES_USER "$pgenv")" "SSLmode=disable"
  add_dsn qx_mariadb "MariaDB Unicode" "Server=$(value_of QX_MARIADB_HOST "$mariaenv")" \
    "Port=$(value_of QX_MARIADB_PORT "$mariaenv")" "Database=$(value_of QX_MARIADB_DATABASE "$mariaenv")" \
    "User=$(value_of QX_MARIADB_USER "$mariaenv")"

  # Registrations of later drivers (their stand-ins); each hook sees $data, add_driver, add_dsn.
  local hook
  for hook in "$here"/odbc.d/*.sh; do
    [ -f "$hook" ] || continue
    # shellcheck source=/dev/null
    . "$hook"
  done

  cat >"$state/env.tmp" <<EOF
ODBCSYSINI=$data
ODBCINSTINI=odbcinst.ini
ODBCINI=$data/odbc.ini
QX_ODBC_SQLITE_DSN=qx_sqlite
QX_ODBC_SQLITE_DATABASE=$data/qx_test.db
QX_ODBC_POSTGRES_DSN=qx_postgres
QX_ODBC_MARIADB_DSN=qx_mariadb
EOF
  mv "$state/env.tmp" "$state/env"
  say "ODBC files in $data"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  env)
    [ -f "$state/env" ] || { say "no ODBC set-up for $state (odbc.sh start)"; exit 1; }
    cat "$state/env"
    ;;
  *)
    echo "usage: $0 start|stop|env [STATE]" >&2
    exit 2
    ;;
esac
