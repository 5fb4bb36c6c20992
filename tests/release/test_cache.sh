#!/usr/bin/env bash
# The cache of Debian roots keeps what the recipes in use ask for: asking for a root removes the
# roots of the same name and suite that an older recipe made, with their log, their locks and a
# half-made .new, but not one a process runs in, nor the roots of another name or suite.
# Runs in a cache of its own; no root is made (the one asked for is already there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
MERIDEL_CACHE=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$MERIDEL_CACHE"' EXIT
# shellcheck disable=SC2034  # read by debian-root.sh
as_root=()
source "$here/../../scripts/lib/debian-root.sh"

roots=$MERIDEL_CACHE/roots
current=$(debian_root_path desktop bookworm libgl1 libx11-6)
mkdir -p "$current" "$roots/desktop-bookworm-0123456789ab" "$roots/desktop-bookworm-00000000000b.new" \
  "$roots/desktop-bookworm-fedcba987654" "$roots/desktop-trixie-0123456789ab" "$roots/build-bookworm-0123456789ab"
touch "$current/.meridel-ready" "$roots/desktop-bookworm-0123456789ab"/{.meridel-ready,file} \
  "$roots/desktop-bookworm-0123456789ab".{log,lock,use}
# A process in the other old root, as in_root holds it.
flock -s "$roots/desktop-bookworm-fedcba987654.use" sleep 60 &
holder=$!
for _ in $(seq 50); do [ -e "$roots/desktop-bookworm-fedcba987654.use" ] && break; sleep 0.1; done
sleep 0.2

[ "$(debian_root desktop bookworm libgl1 libx11-6 2>/dev/null)" = "$current" ] || fail "the current root was not the one given"
left=$(cd "$roots" && ls -A | LC_ALL=C sort | tr '\n' ' ')
expected="$(basename "$current") build-bookworm-0123456789ab desktop-bookworm-fedcba987654 desktop-bookworm-fedcba987654.use desktop-trixie-0123456789ab "
expected=$(echo "$expected" | tr ' ' '\n' | grep . | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "$expected" ] || fail "left in the cache: $left; expected: $expected"
echo "PASS: the older recipe's root and leftovers removed; the one in use, the current one and the others kept"
