#!/usr/bin/env bash
# One smoke run of a program with windows in a real X server. Usage:
#   scripts/xvfb-smoke.sh <picture.png> <program> [<args...>]
# Starts Xvfb on a free display of its own, runs the program there (Qt's xcb platform), takes a
# picture of the screen with ImageMagick's import once the program has drawn something (the screen
# has more than one colour), then ends the program and the server by their process ids. Fails when
# the program ends early or nothing is drawn within 30 s. With QX_SMOKE_READY naming a file, the
# picture waits until the program has made that file (a program that must be fed first).
set -euo pipefail
shot=$1
shift
mkdir -p "$(dirname "$shot")"
work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "xvfb-smoke: the X server did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
display=":$(head -n1 "$work/display")"

[ -n "${QX_SMOKE_READY:-}" ] && rm -f "$QX_SMOKE_READY"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$@" >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 1 60); do
  sleep 0.5
  if ! kill -0 "$program_pid" 2>/dev/null; then
    echo "xvfb-smoke: the program ended before it drew anything" >&2
    cat "$work/program.log" >&2
    exit 1
  fi
  [ -n "${QX_SMOKE_READY:-}" ] && [ ! -e "$QX_SMOKE_READY" ] && continue
  DISPLAY=$display import -window root "$work/shot.png" 2>/dev/null || continue
  colours=$(identify -format '%k' "$work/shot.png" 2>/dev/null || echo 1)
  if [ "$colours" -gt 1 ]; then
    mv "$work/shot.png" "$shot"
    echo "xvfb-smoke: picture in $shot ($colours colours)"
    exit 0
  fi
done
echo "xvfb-smoke: nothing was drawn within 30 s" >&2
cat "$work/program.log" >&2
exit 1
