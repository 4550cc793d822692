# Demo part for ycallgen, ytypedump and ymodscan (sourced by scripts/demo).
step ycallgen --header --valist-marshallers --prefix=viewer_marshal "$root/examples/marshal.list"
step ycallgen --body --valist-marshallers --prefix=viewer_marshal "$root/examples/marshal.list"
step ytypedump tree
step ytypedump froots -n
mkdir -p "$work/modules"
step ymodscan "$work/modules"
step ls -A "$work/modules"
