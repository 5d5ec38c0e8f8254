#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages already
# present are skipped, and the package lists are refreshed only when something is missing.
# Database servers are installed without being started, enabled or given a cluster of their own:
# the tests start throw-away servers through scripts/services/.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev time
  libicu-dev uuid-dev libssl-dev libpugixml-dev libpcre2-dev libsqlite3-dev
  libsqlite3-0 sqlite3
  postgresql-15 libpq5 libpq-dev
  firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
  mariadb-server libmariadb3 libmariadb-dev libmariadbd19 libmariadbd-dev openssl
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql odbc-mariadb
  qt6-base-dev qt6-qpa-plugins libqscintilla2-qt6-dev fonts-dejavu-core xvfb imagemagick
  qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# The server package would make and start a cluster of its own; the tests need neither.
for p in "${missing[@]}"; do
  if [ "$p" = postgresql-15 ] && [ ! -e /etc/postgresql-common/createcluster.conf ]; then
    $SUDO mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | $SUDO tee /etc/postgresql-common/createcluster.d/qx-no-main.conf >/dev/null
  fi
done
# The MariaDB server package starts its service and enables it at boot; the tests start their own
# servers. While installing, the system's service policy refuses every start (unless the machine
# has a policy of its own); afterwards the service is disabled.
policy=/usr/sbin/policy-rc.d
own_policy=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=1
fi
status=0
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
if [ -n "$own_policy" ]; then $SUDO rm -f "$policy"; fi
[ "$status" -eq 0 ] || exit "$status"
if [[ " ${missing[*]} " == *" mariadb-server "* ]]; then
  if command -v systemctl >/dev/null 2>&1; then
    $SUDO systemctl disable mariadb >/dev/null 2>&1 || true
    if [ -d /run/systemd/system ]; then $SUDO systemctl stop mariadb >/dev/null 2>&1 || true; fi
  elif command -v update-rc.d >/dev/null 2>&1; then
    $SUDO update-rc.d mariadb disable >/dev/null 2>&1 || true
  fi
fi
