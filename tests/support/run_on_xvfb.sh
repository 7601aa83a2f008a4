#!/bin/sh
# Runs one test on an X server of its own with a single 1920x1080 screen and
# no window manager, for tests of real window placement (xcb platform).
fifo_dir="$(mktemp -d)" || exit 1
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
server=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
if [ -z "$number" ]; then
  kill $server 2>/dev/null
  echo "Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill $server 2>/dev/null
wait $server 2>/dev/null
exit $rc
