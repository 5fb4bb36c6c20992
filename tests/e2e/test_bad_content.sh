#!/usr/bin/env bash
# Bad content: one file of data/ at a time missing, empty, cut in half or garbage, for every
# kind of file. A damaged model, image, shader or soundtrack ends the demo with a message box
# that Return closes (an empty model as well: it has no faces); a damaged or missing track
# file is no error, the show just plays. Every case ends with exit
# code 0 and without a sanitizer report. The table of every file and case
# comes from tests/reliability/bad_content_table.sh.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../reliability/bad_content.sh"

# file, case, what the viewer sees in order: "box" for a message box, "show" for the show
CASES=(
  "Tumbra.mp3 missing box"
  "Tumbra.mp3 garbage box"
  "typhoon_by_ostin.obj missing box"
  "lonkero.obj empty box"
  "brimsel_c.jpg garbage box"
  "meridel_a.jpg empty box"
  "blur.vs empty box"
  "dstrukt.fs garbage box"
  "sync_cam.rot.track missing show"
  "sync_logo.num.track garbage show"
)

for entry in "${CASES[@]}"; do
  read -r file kind expected <<<"$entry"
  echo "== $file $kind: $expected"
  read -r -a seen <<<"$(bad_content_case "$file" "$kind")"
  rc=${seen[-1]}
  unset 'seen[-1]'
  echo "seen: ${seen[*]:-nothing}, exit code $rc"
  if ! bad_content_clean; then
    cat "$E2E_TMP/stderr" >&2
    fail "$file $kind: sanitizer report"
  fi
  [ "$rc" = 0 ] || fail "$file $kind: exit code $rc"
  [ "${seen[*]}" = "$expected" ] || fail "$file $kind: expected \"$expected\""
done
echo "PASS"
