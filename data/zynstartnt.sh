#!/bin/sh
# Starts the monitor of the installation named by ZYNENV: "zynmon console"
# of this script's directory, in a session of its own, in the background.
# Its process id goes to zynmon.pid beside the environment file (where
# zynstopnt.sh finds it), its output to zynmon.out there.  Exit status 0
# when the monitor still runs a second after its start, else 1 (no ZYNENV,
# a monitor of this installation runs already or its start is blocked).
# Run by the Java bridge's zynStartZyn as /bin/sh with this file's path.
pgm=$(dirname "$0")
if [ -z "$ZYNENV" ] || [ ! -f "$ZYNENV" ]; then
  echo "zynstartnt.sh: ZYNENV does not name an environment file" >&2
  exit 1
fi
home=$(dirname "$ZYNENV")
setsid "$pgm/zynmon" console </dev/null >"$home/zynmon.out" 2>&1 &
pid=$!
echo "$pid" >"$home/zynmon.pid"
sleep 1
state=$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null)
if [ -z "$state" ] || [ "$state" = Z ]; then
  echo "zynstartnt.sh: the monitor ended at once (see $home/zynmon.out)" >&2
  rm -f "$home/zynmon.pid"
  exit 1
fi
exit 0
