# Demo part: compiles the sample schema set (sourced by scripts/demo).
echo
echo "== yprefc: compiling the sample settings schemas"
cp -r "$root/examples/schemas" "$work/schemas"
step yprefc --strict "$work/schemas"
step ls -l "$work/schemas/yschemas.compiled"
echo "# a schema file with an error is reported and left out:"
printf '%s\n' '<schemalist><schema id="broken"><key name="Bad" type="i"><default>1</default></key></schema></schemalist>' \
  >"$work/schemas/broken.yschema.xml"
step yprefc --dry-run "$work/schemas"
rm "$work/schemas/broken.yschema.xml"
if command -v yprefs >/dev/null; then
  echo "# the compiled defaults, read back through the settings facility:"
  step yprefs --schemadir "$work/schemas" get org.example.editor font-size
  step yprefs --schemadir "$work/schemas" list-recursively org.example.editor
fi
