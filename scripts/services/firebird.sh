#!/usr/bin/env bash
# A throw-away Firebird server for the tests.
#
#   firebird.sh start [STATE]   a new temporary folder with a configuration of its own (listening
#                               on 127.0.0.1 only, on a free port; databases only inside the
#                               folder; its own lock folder and IPC name) and a security database
#                               of its own whose SYSDBA password is generated for this start; the
#                               server runs as the firebird user when run as root; waits until an
#                               attach answers
#   firebird.sh stop [STATE]    ends the server it started (by the process id it recorded) and
#                               removes its folder; fails, with the server's last log lines, when
#                               the server had already ended by itself
#   firebird.sh env [STATE]     prints the connection parameters as shell assignments
#                               (QX_FIREBIRD_HOST, _PORT, _USER, _PASSWORD, _DATABASE; the last is
#                               the folder databases may be made in)
#
# STATE is the folder that remembers the running server (default: .qx-services/firebird under the
# current folder); the CTest fixture passes one per build tree. Its file "env" (mode 0600) holds
# the assignments. A server the system's package runs is left alone. Programs come from /usr/sbin
# and /usr/bin (QX_FB_SERVER, QX_FB_ISQL override); the temporary folder is made under
# QX_SERVICE_TMP (default /tmp).
set -euo pipefail

cmd=${1:-}
state=${2:-$PWD/.qx-services/firebird}
server=${QX_FB_SERVER:-/usr/sbin/firebird}
isql=${QX_FB_ISQL:-/usr/bin/isql-fb}
# The server writes its log where its build put it, whatever its root folder.
fblog=${QX_FB_LOG:-/var/log/firebird/firebird3.0.log}
fbroot=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$fbroot" ] || fbroot=$(dirname "$(ls -d /usr/lib/*/firebird/3.0/plugins 2>/dev/null | head -n 1)" 2>/dev/null || true)

say() { echo "firebird.sh: $*" >&2; }
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Runs a program as the server's user (firebird when we are root), in the server's folder, with
# the folder as the root the server and the embedded tools take their configuration from.
as_server() { run_as_server firebird "$data" env FIREBIRD="$data" FIREBIRD_LOCK="$data/lock" FIREBIRD_TMP="$data/tmp" "$@"; }


stop() {
  [ -f "$state/datadir" ] || { rm -f "$state/env"; return 0; }
  data=$(cat "$state/datadir")
  if [ -f "$data/server.pid" ]; then
    pid=$(cat "$data/server.pid")
    # Only the process we started, and only while it still is our server.
    if [ -n "$pid" ] && ! grep -qs -- "$data" "/proc/$pid/cmdline"; then
      # It ended before it was asked to: what it wrote last is the reason the tests failed.
      died="$(tail -n 30 "$fblog" "$data/server.log" 2>/dev/null || true)
(the server's log ends here)"
    fi
    if [ -n "$pid" ] && grep -qs -- "$data" "/proc/$pid/cmdline"; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 40); do
        grep -qs -- "$data" "/proc/$pid/cmdline" || break
        sleep 0.25
      done
      if grep -qs -- "$data" "/proc/$pid/cmdline"; then kill -9 "$pid" 2>/dev/null || true; fi
    fi
  fi
  case "$data" in
    */qx-firebird.*) rm -rf "$data" ;;
  esac
  rm -f "$state/env" "$state/datadir"
}

start() {
  [ -x "$server" ] && [ -x "$isql" ] || { say "no Firebird server ($server) or isql ($isql) (scripts/install-deps.sh installs them)"; exit 1; }
  [ -n "$fbroot" ] && [ -d "$fbroot/plugins" ] || { say "no Firebird plugin folder under /usr/lib/*/firebird/3.0"; exit 1; }
  require_server_user firebird
  stop  # a server a killed run left behind
  new_data_folder firebird
  mkdir -p "$data/lock" "$data/tmp"
  # The root folder holds what the server finds relative to it: messages, plugins, character sets.
  for f in firebird.msg plugins UDF plugins.conf fbintl.conf; do
    if [ -e "$fbroot/$f" ]; then ln -s "$fbroot/$f" "$data/$f"; fi
  done
  # The character-set module must be a file of its own under the root: loaded through a link,
  # the server finds none of its sets ("CHARACTER SET WIN1251 is not installed").
  if [ -d "$fbroot/intl" ]; then
    mkdir -p "$data/intl"
    for f in "$fbroot"/intl/*; do
      case "$f" in
        *.so) cp "$f" "$data/intl/" ;;
        *) ln -s "$(readlink -f "$f")" "$data/intl/$(basename "$f")" ;;
      esac
    done
  fi
  [ -e "$data/fbintl.conf" ] || { [ -e /etc/firebird/3.0/fbintl.conf ] && ln -s /etc/firebird/3.0/fbintl.conf "$data/fbintl.conf"; } || true
  local port
  port=$(free_port)
  cat > "$data/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
DatabaseAccess = Restrict $data
ExternalFileAccess = None
UdfAccess = None
SecurityDatabase = $data/security3.fdb
IpcName = qx_firebird_$(basename "$data" | tr -c 'A-Za-z0-9_\n' _)
ServerMode = Super
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
CONF
  echo "security.db = $data/security3.fdb" > "$data/databases.conf"
  if [ "$(id -u)" -eq 0 ]; then chown -R firebird: "$data"; fi
  chmod 700 "$data"

  local password
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  # The security database, made with the embedded engine; the password travels on standard
  # input, never on a command line.
  as_server "$isql" -q -user SYSDBA >"$data/isql.log" 2>&1 <<SQL || { cat "$data/isql.log" >&2; say "the security database could not be made"; stop; exit 1; }
SET BAIL ON;
CREATE DATABASE '$data/security3.fdb';
CREATE USER SYSDBA PASSWORD '$password';
COMMIT;
SQL

  # The server records its own process id before it replaces the shell. Nothing of the caller's
  # output stays open in it (a test driver waits for its pipes to close).
  local launch=(env FIREBIRD="$data" FIREBIRD_LOCK="$data/lock" FIREBIRD_TMP="$data/tmp"
    sh -c 'echo $$ > "$1/server.pid"; exec "$2" -e "$1" -el "$1/lock" -p "$3"' sh "$data" "$server" "$port")
  if [ "$(id -u)" -eq 0 ]; then launch=(runuser -u firebird -- "${launch[@]}"); fi
  (cd "$data" && exec setsid "${launch[@]}") >"$data/server.log" 2>&1 </dev/null &

  # Waits until an attach over TCP answers (a database made and dropped again).
  local probe="$data/probe.fdb" ok=
  for _ in $(seq 1 120); do
    if printf "CREATE DATABASE '127.0.0.1/%s:%s' USER 'SYSDBA' PASSWORD '%s';\nDROP DATABASE;\n" "$port" "$probe" "$password" |
        as_server "$isql" -q >/dev/null 2>&1; then
      ok=1
      break
    fi
    sleep 0.5
  done
  if [ -z "$ok" ]; then
    tail -n 20 "$data/server.log" >&2 || true
    say "the server did not answer on 127.0.0.1:$port"
    stop
    exit 1
  fi
  umask 077
  cat > "$state/env.tmp" <<ENV
QX_FIREBIRD_HOST=127.0.0.1
QX_FIREBIRD_PORT=$port
QX_FIREBIRD_USER=SYSDBA
QX_FIREBIRD_PASSWORD=$password
QX_FIREBIRD_DATABASE=$data
ENV
  mv "$state/env.tmp" "$state/env"
  say "server on 127.0.0.1:$port, folder $data"
}

case "$cmd" in
  start) start ;;
  stop)
    died=
    stop
    if [ -n "$died" ]; then
      printf '%s\n' "$died" >&2
      say "the server had ended before the tests were done (its last log lines above)"
      exit 1
    fi
    ;;
  env)
    [ -f "$state/env" ] || { say "no server is running for $state (firebird.sh start)"; exit 1; }
    cat "$state/env"
    ;;
  *)
    echo "usage: $0 start|stop|env [STATE]" >&2
    exit 2
    ;;
esac
