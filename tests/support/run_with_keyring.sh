#!/bin/sh
# Runs one test process with a private session bus and its own unlocked
# keyring (data and control socket in a temporary folder), so tests running
# side by side never read or remove each other's stored secrets.
dir="$(mktemp -d)" || exit 1
mkdir -m 700 "$dir/data" "$dir/run"
XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" dbus-run-session -- sh -c '
  printf "test\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  # Ready once it owns the secrets name (asking the name itself would start another daemon).
  tries=0
  until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && break
    sleep 0.05
  done
  "$@"
  rc=$?
  kill $keyring 2>/dev/null
  wait $keyring 2>/dev/null
  exit $rc' sh "$@"
rc=$?
rm -rf "$dir"
exit $rc
