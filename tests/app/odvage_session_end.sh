#!/usr/bin/env bash
# The real program in a fresh working folder with a home of its own, ended by SIGTERM as the system
# ends a session: it must close in order (exit status 0) and keep the frame's place in Odvage.INI,
# merged with what the user wrote into that file while the program ran.
# With "xvfb" as the second argument it runs on a virtual X display, as the README's demo command
# does without a desktop, and exits 77 (skipped) when xvfb-run is not there; otherwise offscreen.
set -euo pipefail
program=$1
mode=${2:-offscreen}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
work="$tmp/Silos/2026/ODV"
mkdir -p "$work"
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/.config" XDG_CACHE_HOME="$tmp/.cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$work"

if [ "$mode" = xvfb ]; then
  command -v xvfb-run >/dev/null && command -v xauth >/dev/null || exit 77
  unset QT_QPA_PLATFORM
  xvfb-run -a "$program" >"$tmp/out" 2>&1 &
else
  QT_QPA_PLATFORM=offscreen "$program" >"$tmp/out" 2>&1 &
fi
runner=$!

# The frame has done its opening work once the scratch folder is there.
for _ in $(seq 1 200); do
  [ -d "$XDG_CACHE_HOME/Kavorin/TEMP" ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
[ -d "$XDG_CACHE_HOME/Kavorin/TEMP" ] || { echo "the frame did not open"; cat "$tmp/out"; exit 1; }
sleep 1
# The user follows the README while the program runs: a port of their own goes into Odvage.INI.
dolm=$(find "$tmp" -type d -name Dolm -path '*/Kavorin/Dolm' | head -1)
[ -n "$dolm" ] || { echo "no Kavorin/Dolm folder"; exit 1; }
printf '[ComPorts]\r\nCOM1=/dev/ttyUSB0\r\n' >>"$dolm/Odvage.INI"
pid=$runner
# xvfb-run starts the program as its own child.
[ "$mode" = xvfb ] && pid=$(pgrep -P "$runner" -x Odvage)
kill -TERM "$pid"
status=0
wait "$runner" || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/out"; echo "exit status $status after SIGTERM"; exit 1; }
ini="$HOME/Documents/Kavorin/Dolm/Odvage.INI"
[ -f "$ini" ] || ini=$(find "$tmp" -name Odvage.INI | head -1)
grep -q '^\[Main\]' "$ini" || { echo "the frame's place is not in $ini"; exit 1; }
grep -q '^XPos=' "$ini" || { echo "no XPos in $ini"; exit 1; }
grep -q '^COM1=/dev/ttyUSB0' "$ini" || { echo "the port written while the program ran is lost from $ini"; cat "$ini"; exit 1; }
echo "ended in order; the frame's place is in $ini"
