#!/bin/sh
# Runs one test on an X server of its own with a single 1920x1080 screen, for
# tests of real window placement (xcb platform). With --window-manager first,
# openbox manages the server's windows before the test starts: windows get
# frames, and the keyboard focus moves as a desktop moves it, not as on a
# bare server.
window_manager=
if [ "$1" = "--window-manager" ]; then
  window_manager=1
  shift
fi
fifo_dir="$(mktemp -d)" || exit 1
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
server=$!
read -r number <"$fifo_dir/display"
if [ -z "$number" ]; then
  kill $server 2>/dev/null
  rm -rf "$fifo_dir"
  echo "Xvfb did not start" >&2
  exit 1
fi
manager=
if [ -n "$window_manager" ]; then
  # Its own configuration, never the user's; it runs the command once it has
  # taken over the screen, so a window shown after that is managed.
  DISPLAY=":$number" openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml \
    --startup "touch $fifo_dir/managing" >/dev/null 2>&1 &
  manager=$!
  tries=0
  until [ -e "$fifo_dir/managing" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 400 ] || ! kill -0 $manager 2>/dev/null; then
      kill $manager $server 2>/dev/null
      rm -rf "$fifo_dir"
      echo "openbox did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
fi
rm -rf "$fifo_dir"
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
rc=$?
[ -n "$manager" ] && kill $manager 2>/dev/null && wait $manager 2>/dev/null
kill $server 2>/dev/null
wait $server 2>/dev/null
exit $rc
