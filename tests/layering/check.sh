#!/bin/sh
# check.sh CMAKE BUILD-DIR: the downward include compiles, the upward ones are not found.
cmake=$1 build=$2
"$cmake" --build "$build" --target layering_probe_down >/dev/null 2>&1 ||
  { echo "a library's own and lower headers do not compile" >&2; exit 1; }
# probe TARGET HEADER: TARGET must fail to compile because HEADER is not found.
probe() {
  out=$("$cmake" --build "$build" --target "$1" 2>&1)
  if [ $? -eq 0 ]; then
    echo "an upward include compiled: $2" >&2
    exit 1
  fi
  case $out in
    *"$2"*"No such file"*) ;;
    *) echo "the upward include failed for another reason:" >&2; echo "$out" >&2; exit 1 ;;
  esac
}
probe layering_probe_up yio/internal/strinfo.h
probe layering_probe_up_bus yiobus/internal/bus/connection.h
exit 0
