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
step ybundlec --sourcedir="$root/examples/resources/data" --generate-header \
  --target="$work/demo-resources.h" "$root/examples/resources/demo.ybundle.xml"
step cat "$work/demo-resources.h"
step ybundlec --sourcedir="$root/examples/resources/data" --generate-source --manual-register \
  --target="$work/demo-resources.c" "$root/examples/resources/demo.ybundle.xml"
step head -n 14 "$work/demo-resources.c"
