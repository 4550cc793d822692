# Bus walk-through (sourced by scripts/demo): a private bus, a call and an introspection.
cat >"$work/ybus-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$work</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
exec {ybus_fd}< <(dbus-daemon --config-file="$work/ybus-bus.conf" --nofork --print-address=1 --print-pid=1 2>/dev/null)
read -r ybus_address <&$ybus_fd
read -r ybus_pid <&$ybus_fd
echo
echo "== ybus: a private message bus at $ybus_address"
DBUS_SESSION_BUS_ADDRESS=$ybus_address step ybus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner org.freedesktop.DBus
DBUS_SESSION_BUS_ADDRESS=$ybus_address step ybus introspect --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --only-properties
DBUS_SESSION_BUS_ADDRESS=$ybus_address step ybus complete "ybus call --session --dest " 27
kill "$ybus_pid" 2>/dev/null || true
exec {ybus_fd}<&-
