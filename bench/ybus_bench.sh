#!/usr/bin/env bash
# ybus call of org.freedesktop.DBus.GetId on a private bus, side by side with
# dbus-send --print-reply and busctl call for the same call.
#   bench/ybus_bench.sh [BUILD-DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-200}
ybus="$build/bin/ybus"
[ -x "$ybus" ] || { echo "no $ybus; build first" >&2; exit 1; }
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
exec 3< <(dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=1 --print-pid=1)
read -r address <&3
read -r pid <&3
export DBUS_SESSION_BUS_ADDRESS=$address

time_it() { # NAME COMMAND...: seconds for $rounds runs
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < rounds; i++)); do "$@" >/dev/null; done
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f", $2 - $1}'
}
t_ybus=$(time_it "$ybus" call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetId)
t_send=$(time_it dbus-send --session --print-reply --dest=org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus.GetId)
t_ctl=$(time_it busctl --address="$address" call org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus GetId)
awk -v r="$rounds" -v y="$t_ybus" -v s="$t_send" -v c="$t_ctl" 'BEGIN {
  printf "rounds %d\n", r
  printf "ybus call        %.3f s  (%.2f ms/call)\n", y, 1000 * y / r
  printf "dbus-send        %.3f s  (%.2f ms/call)\n", s, 1000 * s / r
  printf "busctl call      %.3f s  (%.2f ms/call)\n", c, 1000 * c / r
  printf "ratio ybus/dbus-send %.2f, ybus/busctl %.2f\n", y / s, y / c
}'
