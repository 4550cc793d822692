#!/usr/bin/env bash
# ybus call of org.freedesktop.DBus.GetId on a private bus, side by side with
# dbus-send --print-reply and busctl call for the same call.
# Each repeat runs the three commands ROUNDS times each, one after the other; the
# ratio is taken per repeat. Records the "ybus" section of bench/RESULTS.md.
#   bench/ybus_bench.sh [BUILD-DIR] [ROUNDS] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-200}
repeats=${3:-3}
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
call_ybus() {
  "$ybus" call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetId
}
call_send() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId
}
call_ctl() {
  busctl --address="$address" call org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus GetId
}
# The same identifier from each client.
id=$(call_send | sed -n 's/.*string "\(.*\)"/\1/p')
[ "$(call_ybus)" = "('$id',)" ] || { echo "ybus printed something else" >&2; exit 1; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows="" to_send="" to_ctl=""
for ((r = 1; r <= repeats; r++)); do
  t_ybus=$(time_it call_ybus)
  t_send=$(time_it call_send)
  t_ctl=$(time_it call_ctl)
  row=$(awk -v r="$rounds" -v y="$t_ybus" -v s="$t_send" -v c="$t_ctl" -v n="$r" 'BEGIN {
    printf "| %d | %.2f | %.2f | %.2f | %.2f | %.2f |", n, 1000 * y / r, 1000 * s / r, 1000 * c / r, y / s, y / c
  }')
  echo "$row"
  rows+="$row"$'\n'
  to_send+="$(awk -v y="$t_ybus" -v s="$t_send" 'BEGIN { printf "%.3f ", y / s }')"
  to_ctl+="$(awk -v y="$t_ybus" -v c="$t_ctl" 'BEGIN { printf "%.3f ", y / c }')"
done
. bench/verdict.sh
# shellcheck disable=SC2086 # one ratio a repeat
{
  verdict "ybus call / dbus-send --print-reply, GetId" "<=" 1.0 "×" "" $to_send
  verdict "ybus call / busctl call, GetId" "<=" 1.0 "×" "" $to_ctl
}

section=$(cat <<END
## ybus

Command: \`bench/ybus_bench.sh $build $rounds $repeats\` (Release build, private dbus-daemon;
each repeat runs \`org.freedesktop.DBus.GetId\` $rounds times with each client, one client after
the other). Machine: $(nproc) CPUs, load average $load_before before and
$(cut -d' ' -f1-3 /proc/loadavg) after, $(date -u +%Y-%m-%d).

| repeat | ybus call (ms) | dbus-send --print-reply (ms) | busctl call (ms) | ybus / dbus-send | ybus / busctl |
|---|---|---|---|---|---|
${rows%$'\n'}
END
)
. bench/record_section.sh
record_section "ybus" "$section"
