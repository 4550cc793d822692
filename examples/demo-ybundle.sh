# Resource bundles: compile the sample description, list and extract its files,
# and generate the C source and header that embed it.
echo
echo "== Resource bundles (ybundlec, ybundle)"
step ybundlec --sourcedir="$root/examples/resources/data" --target="$work/demo.ybundle" \
  "$root/examples/resources/demo.ybundle.xml"
step ybundlec --sourcedir="$root/examples/resources/data" --generate-dependencies \
  "$root/examples/resources/demo.ybundle.xml"
step ybundle list "$work/demo.ybundle"
step ybundle details "$work/demo.ybundle" /org/example/demo/ui
step ybundle extract "$work/demo.ybundle" /org/example/demo/ui/window.ui
echo
step ybundle extract "$work/demo.ybundle" /org/example/demo/licence.txt
step ybundlec --sourcedir="$root/examples/resources/data" --generate-header --manual-register \
  --target="$work/demo-resources.h" "$root/examples/resources/demo.ybundle.xml"
step cat "$work/demo-resources.h"
step ybundlec --sourcedir="$root/examples/resources/data" --generate-source --manual-register \
  --target="$work/demo-resources.c" "$root/examples/resources/demo.ybundle.xml"
step head -n 14 "$work/demo-resources.c"
# The generated source built into a small program against the installed library.
libdir=$(dirname "$(ls "$prefix"/lib*/libyio.so "$prefix"/lib/*/libyio.so 2>/dev/null | head -n 1)")
if command -v cc >/dev/null && [ -e "$libdir/libyio.so" ]; then
  cat >"$work/demo-main.c" <<'C'
#include <stdio.h>
#include "demo-resources.h"

int main (void)
{
  YError *error = NULL;
  YResourceData *data;
  const char *bytes;
  ysize size = 0;

  demo_register_resource ();
  data = y_resources_lookup_data ("/org/example/demo/hello.txt", &error);
  if (data == NULL)
    {
      fprintf (stderr, "%s\n", error->message);
      return 1;
    }
  bytes = y_resource_data_get_data (data, &size);
  printf ("%.*s", (int) size, bytes);
  y_resource_data_unref (data);
  demo_unregister_resource ();
  return 0;
}
C
  step cc -I"$prefix/include/ylem-2.0" -I"$work" -o "$work/demo-main" "$work/demo-main.c" \
    "$work/demo-resources.c" -L"$libdir" -Wl,-rpath,"$libdir" -lyio
  step "$work/demo-main"
fi
