#!/usr/bin/env bash
# scripts/check-layers on the repository and on small trees of its own: downward and
# same-folder includes pass; an include of a folder above, or beside where the table does not
# allow it, fails with the file, the line and the header named.
set -euo pipefail
check=$1
repository=$2
"$check" "$repository" >/dev/null || { echo "FAIL: the repository itself"; "$check" "$repository"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
# tree FILE LINE...: a fresh tree holding that one file.
make_tree() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$1")"
  local file=$1
  shift
  printf '%s\n' "$@" >"$tree/$file"
}

# file | include | expected: pass or fail
cases=(
  'engine/gl/a.cpp|#include "base/report.h"|pass'
  'engine/gl/a.cpp|#include "engine/gl/core.h"|pass'
  'engine/gl/a.cpp|#include "engine/texture/texture.h"|fail'
  'engine/gl/a.cpp|#include "shell/app.h"|fail'
  'base/a.h|#include "engine/gl/glprocs.h"|fail'
  'sync/a.cpp|#include "platform/platform.h"|fail'
  'timing/a.cpp|  #  include "show/show.h"|fail'
  'show/a.cpp|#include "timing/music.h"|pass'
  'show/a.cpp|#include "local_header.h"|pass'
  'show/a.cpp|#include <GL/gl.h>|pass'
  'tools/x/a.cpp|#include "shell/loading_bar.h"|pass'
  'tests/x/a.cpp|#include "tools/capture/capture.h"|pass'
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  make_tree "$file" '// a file' "$include"
  if output=$("$check" "$tree" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $file with '$include': expected $expected, got $got: $output"
    failed=$((failed + 1))
  elif [ "$got" = fail ] && ! grep -q "^$file:2: includes " <<<"$output"; then
    echo "FAIL: $file with '$include': the report does not name the file and line: $output"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "layer check: ${#cases[@]} cases as expected"
