# Application walk-through (sourced by scripts/demo): desktop entries under a temporary
# XDG folder, and a launch on a private bus on which no application is installed.
mkdir -p "$work/ylaunch/applications" "$work/ylaunch/services"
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
DBUS_SESSION_BUS_ADDRESS=$ylaunch_address step ylaunch launch org.example.viewer notes.txt || true
unset XDG_DATA_HOME XDG_DATA_DIRS
kill "$ylaunch_pid" 2>/dev/null || true
exec {ylaunch_fd}<&-
