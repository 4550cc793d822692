# Application walk-through (sourced by scripts/demo): desktop entries under a temporary
# XDG folder, and launches through D-Bus activation on a private bus whose service
# folder names the sample application, which records each call it receives.
mkdir -p "$work/ylaunch/applications" "$work/ylaunch/services"
cat >"$work/ylaunch/services/org.example.viewer.service" <<SERVICE
[D-BUS Service]
Name=org.example.viewer
Exec=$root/build-demo/examples/ylaunch-sample-app org.example.viewer $work/ylaunch/calls
SERVICE
cat >"$work/ylaunch/applications/org.example.viewer.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Viewer
DBusActivatable=true
Actions=new-window;preferences;
ENTRY
cat >"$work/ylaunch/applications/org.example.plain.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Plain
ENTRY
cat >"$work/ylaunch-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$work</listen>
<servicedir>$work/ylaunch/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
exec {ylaunch_fd}< <(dbus-daemon --config-file="$work/ylaunch-bus.conf" --nofork --print-address=1 --print-pid=1 2>/dev/null)
read -r ylaunch_address <&$ylaunch_fd
read -r ylaunch_pid <&$ylaunch_fd
echo
echo "== ylaunch: desktop entries in $work/ylaunch/applications"
export XDG_DATA_HOME=$work/ylaunch XDG_DATA_DIRS=$work/none
step ylaunch help launch
step ylaunch list-apps
step ylaunch list-actions org.example.viewer
export DBUS_SESSION_BUS_ADDRESS_SAVED=${DBUS_SESSION_BUS_ADDRESS-}
export DBUS_SESSION_BUS_ADDRESS=$ylaunch_address
step ylaunch launch org.example.viewer
step ylaunch launch org.example.viewer notes.txt "$root/README.md"
step ylaunch action org.example.viewer new-window
echo "# what the application received:"
step cat "$work/ylaunch/calls"
step ylaunch launch org.example.missing || true
export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS_SAVED
unset DBUS_SESSION_BUS_ADDRESS_SAVED
unset XDG_DATA_HOME XDG_DATA_DIRS
kill "$ylaunch_pid" 2>/dev/null || true
exec {ylaunch_fd}<&-
