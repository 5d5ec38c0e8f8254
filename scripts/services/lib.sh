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
