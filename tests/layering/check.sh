#!/bin/sh
# check.sh CMAKE BUILD-DIR: the downward include compiles, the upward one is not found.
cmake=$1 build=$2
"$cmake" --build "$build" --target layering_probe_down >/dev/null 2>&1 ||
  { echo "a library's own and lower headers do not compile" >&2; exit 1; }
out=$("$cmake" --build "$build" --target layering_probe_up 2>&1)
if [ $? -eq 0 ]; then
  echo "an upward include compiled" >&2
  exit 1
fi
case $out in
  *"yio/strinfo.h"*"No such file"*) exit 0 ;;
  *) echo "the upward include failed for another reason:" >&2; echo "$out" >&2; exit 1 ;;
esac
