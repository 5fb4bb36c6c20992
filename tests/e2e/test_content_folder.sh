#!/usr/bin/env bash
# The program started from another folder than its package's finds its content there: the
# archive's layout (bin/meridel with data/ beside bin/) started as bin/meridel from a folder
# without data/ plays, while a data/ in the working folder still comes first.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"

package=$E2E_TMP/package
mkdir -p "$package/bin" "$E2E_TMP/elsewhere"
cp "$MERIDEL_BIN" "$package/bin/meridel"
ln -s "$MERIDEL_SOURCE_DIR/data" "$package/data"
MERIDEL_BIN=$package/bin/meridel

echo "== bin/meridel started from a folder without data/ plays"
cd "$E2E_TMP/elsewhere"
start_demo
run_from_dialog
window=$(wait_window_class 'TACK \(FSAA\)' 60)
for _ in $(seq 1200); do demo_reached_music || [ -n "$(find_box)" ] && break; sleep 0.1; done
[ -z "$(find_box)" ] || { keys_to "$(find_box)" Return; cat "$E2E_TMP/stderr" >&2; fail "a report instead of the show"; }
demo_reached_music || fail "the show did not reach its music"
keys_to "$window" Escape
rc=$(wait_demo_exit 30)
[ "$rc" = 0 ] || fail "exit code $rc"
! grep -q 'error opening' "$E2E_TMP/stderr" || fail "a file was not found"
rm -f "$E2E_TMP/rc"

echo "== A data/ in the working folder comes first"
# Content without its soundtrack: reported, not played from the package's data/.
bad_content_prepare "$E2E_TMP/own" Tumbra.mp3 missing
cd "$E2E_TMP/own"
start_demo
run_from_dialog
for _ in $(seq 1200); do [ -n "$(find_box)" ] || [ -f "$E2E_TMP/rc" ] && break; sleep 0.1; done
box=$(find_box)
[ -n "$box" ] || fail "no report of the missing soundtrack"
keys_to "$box" Return
rc=$(wait_demo_exit 30)
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS"
