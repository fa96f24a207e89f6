#!/usr/bin/env bash
# .ci/check-layers on small trees: it passes the includes the rooms allow and fails each one that
# runs against them, naming the file.
set -u
checker="$(cd "$(dirname "$0")/../.." && pwd)/.ci/check-layers"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree with one file per room, each including only what it may; then `file` given `include`.
make_tree() {
  local tree="$1"
  mkdir -p "$tree/src/pc" "$tree/src/kit" "$tree/src/store" "$tree/src/screens" "$tree/src/linux_pc" "$tree/src/dos"
  printf '#include "pc/console.h"\n' >"$tree/src/pc/dos.cpp"
  printf '#include "pc/pc.h"\n' >"$tree/src/kit/kit.cpp"
  printf '#include "kit/kit.h"\n#include "pc/pc.h"\n' >"$tree/src/store/scripts.cpp"
  printf '#include "store/scripts.h"\n#include "kit/kit.h"\n' >"$tree/src/screens/program.cpp"
  printf '#include "pc/pc.h"\n#include "linux_pc/host_pc.h"\n' >"$tree/src/linux_pc/pc.cpp"
  printf '#include "linux_pc/host_pc.h"\n#include "screens/program.h"\n' >"$tree/src/linux_pc/main.cpp"
  printf '#include "pc/pc.h"\n#include "dos/real_pc.h"\n' >"$tree/src/dos/real_pc.cpp"
  printf '#include "dos/real_pc.h"\n#include "screens/program.h"\n' >"$tree/src/dos/keyvane.cpp"
}

expect() {
  local want="$1" file="$2" include="$3"
  local tree="$scratch/tree$RANDOM$RANDOM"
  make_tree "$tree"
  [ -n "$file" ] && printf '#include "%s"\n' "$include" >>"$tree/$file"
  local output status
  output="$(bash "$checker" "$tree" 2>&1)"
  status=$?
  if [ "$want" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL: expected a pass for ${file:-the allowed tree}: $output"
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ "$status" -eq 0 ] || [[ "$output" != *"$file"* ]]; }; then
    echo "FAIL: expected $file including $include to be refused (status $status): $output"
    failures=$((failures + 1))
  fi
}

expect pass "" ""
expect fail src/pc/dos.cpp linux_pc/host_pc.h
expect fail src/pc/dos.cpp dos/real_pc.h
expect fail src/pc/dos.cpp kit/kit.h
expect fail src/linux_pc/pc.cpp screens/program.h
expect fail src/dos/real_pc.cpp screens/program.h
expect fail src/linux_pc/pc.cpp dos/real_pc.h
expect fail src/dos/real_pc.cpp linux_pc/host_pc.h
expect fail src/screens/program.cpp linux_pc/host_pc.h
expect fail src/store/scripts.cpp dos/real_pc.h
expect fail src/kit/kit.cpp store/scripts.h
expect fail src/store/scripts.cpp screens/program.h

# A room the rules do not know is refused too.
tree="$scratch/unknown"
make_tree "$tree"
mkdir -p "$tree/src/platform"
if bash "$checker" "$tree" >/dev/null 2>&1; then
  echo "FAIL: an unknown room src/platform passed"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "check-layers: every case as expected"
exit $((failures > 0))
