# Demo part: the settings tool over the sample schemas (sourced by scripts/demo after
# the yprefc part, which compiled them into $work/schemas).
echo
echo "== yprefs: reading and changing settings"
[ -f "$work/schemas/yschemas.compiled" ] || yprefc "$work/schemas"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export YPREFS_SCHEMA_DIR="$work/schemas" YPREFS_LOCKS_DIR="$work/locks"
step yprefs list-schemas
step yprefs list-keys org.example.editor
step yprefs list-children org.example.editor
step yprefs range org.example.editor font-size
step yprefs range org.example.editor wrap-mode
step yprefs get org.example.editor font-size
step yprefs set org.example.editor font-size 14
step yprefs set org.example.editor theme light
step yprefs get org.example.editor font-size
echo "# a value outside the key's range is refused:"
step yprefs set org.example.editor font-size 100 || true
echo "# a relocatable schema lives at a path of the caller's choice:"
step yprefs set org.example.editor.code-language:/org/example/editor/languages/c/ tab-width 8
step yprefs list-recursively org.example.editor.code-language:/org/example/editor/languages/c/
step yprefs list-recursively org.example.editor
echo "# an administrator's lock makes a key read-only:"
mkdir -p "$work/locks" && echo /org/example/editor/theme >"$work/locks/site"
step yprefs writable org.example.editor theme
step yprefs set org.example.editor theme dark || true
step yprefs reset-recursively org.example.editor
step yprefs get org.example.editor font-size
step ls -l "$work/config/ylem"
unset XDG_CONFIG_HOME XDG_DATA_HOME YPREFS_SCHEMA_DIR YPREFS_LOCKS_DIR
