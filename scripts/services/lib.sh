# Shared by the scripts of the throw-away test servers; each sources it after defining say().

# run_as_server USER DIR PROGRAM...: runs PROGRAM in DIR as USER when we are root (the servers
# refuse to run as root), else as ourselves.
run_as_server() {
  local user=$1 dir=$2
  shift 2
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u "$user" -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

# A loopback port nobody listens on (a port taken meanwhile shows as the server's start failing).
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  say "no free port found"
  return 1
}

# require_server_user USER: as root, the server runs as USER, which must exist.
require_server_user() {
  if [ "$(id -u)" -eq 0 ] && ! id "$1" >/dev/null 2>&1; then
    say "running as root, but there is no $1 user to run the server as"
    exit 1
  fi
}

# new_data_folder NAME: the state folder (mode 0700), and a new folder "qx-NAME.XXXXXXXX" under
# QX_SERVICE_TMP (default /tmp) for the server, recorded in "$state/datadir"; sets data.
new_data_folder() {
  mkdir -p "$state"
  chmod 700 "$state"
  data=$(mktemp -d "${QX_SERVICE_TMP:-/tmp}/qx-$1.XXXXXXXX")
  echo "$data" > "$state/datadir"
}
