#!/bin/sh
# Stops the monitor that zynstartnt.sh started for the installation named
# by ZYNENV: SIGTERM to the process of zynmon.pid beside the environment
# file, when that process is still the monitor of this script's directory,
# then a wait of at most 60 seconds for its end.  Exit status 0 when it
# ended (or none was running), 1 when no ZYNENV is set or it did not end.
# Run by the Java bridge's zynStopZyn as /bin/sh with this file's path.
pgm=$(cd "$(dirname "$0")" && pwd -P)
if [ -z "$ZYNENV" ]; then
  echo "zynstopnt.sh: ZYNENV is not set" >&2
  exit 1
fi
pidfile="$(dirname "$ZYNENV")/zynmon.pid"
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
case "$pid" in
  ''|*[!0-9]*) rm -f "$pidfile"; exit 0 ;;
esac
# A process that took over a recycled id is left alone.
if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$pgm/zynmon" ]; then
  rm -f "$pidfile"
  exit 0
fi
# Whether the process still runs (a zombie has ended).
running() {
  state=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}
kill -TERM "$pid" 2>/dev/null
i=0
while running "$pid"; do
  i=$((i + 1))
  if [ "$i" -gt 600 ]; then
    echo "zynstopnt.sh: the monitor $pid did not end" >&2
    exit 1
  fi
  sleep 0.1
done
rm -f "$pidfile"
exit 0
