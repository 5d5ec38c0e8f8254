#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and builds two programs against that copy alone:
# the example through the CMake package, a small probe through pkg-config. Both must run, and
# every Quonix library they load must come from the prefix. The installed console executor must
# run from there too, with every driver library, and run a script.
# Usage: install_test.sh <build tree> <source tree>
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quonix_install_XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$(realpath -m "$work/prefix")

cmake --install "$build" --prefix "$prefix" >/dev/null

# Only copies of the sources: the programs see nothing of the source or build tree.
mkdir -p "$work/app" "$work/probe"
cp "$src/tests/install/app/CMakeLists.txt" "$src/examples/sqlite_basics.cpp" "$work/app/"
cp "$src/tests/install/pkgconfig_probe.cpp" "$work/probe/"

cmake -S "$work/app" -B "$work/app/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$work/app/build" >/dev/null
if grep -qF -e "$src" -e "$build" "$work/app/build/compile_commands.json"; then
  echo "the installed package points into the source or build tree:" >&2
  grep -oF -e "$src" -e "$build" "$work/app/build/compile_commands.json" | sort -u >&2
  exit 1
fi

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046  # the flags are words
c++ -o "$work/probe/probe" "$work/probe/pkgconfig_probe.cpp" $(pkg-config --cflags --libs quonix-sqlite) \
  -Wl,-rpath,"$prefix/lib"

check_libraries() {
  local program=$1 wrong loaded
  # Read once: "ldd | grep -q" fails under pipefail when grep stops reading early (SIGPIPE).
  # The libraries' real places (a run path relative to the program reads "bin/../lib").
  loaded=$(ldd "$program" | awk '/libQuonix_/ {print $3}' | xargs -r realpath)
  wrong=$(grep -v "^$prefix/" <<<"$loaded" || true)
  if [ -n "$wrong" ] || ! grep -qF "$prefix/lib/libQuonix_PhysSQLite" <<<"$loaded"; then
    echo "$program loads Quonix libraries from outside the prefix:" >&2
    echo "$loaded" >&2
    exit 1
  fi
}
check_libraries "$work/app/build/sqlite_basics"
check_libraries "$work/probe/probe"

"$work/app/build/sqlite_basics"
"$work/probe/probe"

# The executor, run from a copy of the prefix moved elsewhere: it finds its libraries relative to
# itself, not by the place it was installed to.
mv "$prefix" "$work/moved"
prefix=$(realpath "$work/moved")
executor=$prefix/bin/QXExecutor
[ -x "$executor" ] || { echo "no executor in $prefix/bin" >&2; exit 1; }
check_libraries "$executor"
executor_libs=$(ldd "$executor")
for driver in PhysPG PhysMySQL PhysIB PhysODBC PhysMSSQL PhysMSAcc PhysDb2 PhysASA; do
  grep -qF "/lib/libQuonix_$driver." <<<"$executor_libs" || { echo "the executor lacks $driver" >&2; exit 1; }
done
printf '[Demo]\nDriverID=SQLite\nDatabase=%s\n' "$work/x.sqlite" >"$work/defs.ini"
out=$(printf 'create table t (v int);\ninsert into t values (42);\nselect v from t;\n' |
  env -u LD_LIBRARY_PATH "$executor" -n "$work/defs.ini" -d Demo)
grep -q '^Done\.$' <<<"$out" && grep -q '42' <<<"$out" || { echo "the installed executor did not run:" >&2; echo "$out" >&2; exit 1; }
echo "installed package: both programs built and ran against the prefix, the executor ran from it"
