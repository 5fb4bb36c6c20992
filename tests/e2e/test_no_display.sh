#!/usr/bin/env bash
# Without an X display the demo cannot show its dialog or a message box: the fatal report
# that says why goes to standard error, one line, and the demo ends with exit code 0 at
# once. With the developer override the report returns and the dialog ends as Exit does.
source "$(dirname "$0")/lib.sh"

# Runs the demo without the test's X display (and with the given environment) to its end.
run_headless() {
  ( set +e; env -u DISPLAY -u WAYLAND_DISPLAY "$@" "$MERIDEL_BIN" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
    echo $? >"$E2E_TMP/rc" ) &
  DEMO_PID=$!
  wait_demo_exit 60
}

for override in unset set; do
  echo "== No display at all, developer override $override"
  rm -f "$E2E_TMP/rc"
  if [ $override = set ]; then rc=$(run_headless FUCK_TACK=); else rc=$(run_headless); fi
  [ "$rc" = 0 ] || fail "exit code $rc"
  lines=$(grep -c . "$E2E_TMP/stderr" || true)
  grep -q '^meridel: .*DISPLAY is not set' "$E2E_TMP/stderr" || { cat "$E2E_TMP/stderr" >&2; fail "no report on stderr"; }
  [ "$lines" = 1 ] || { cat "$E2E_TMP/stderr" >&2; fail "$lines lines on stderr instead of the one report"; }
done

echo "== An X display that cannot be opened is named"
rm -f "$E2E_TMP/rc"
rc=$(run_headless DISPLAY=:"$((RANDOM % 1000 + 5000))")
[ "$rc" = 0 ] || fail "exit code $rc"
grep -q '^meridel: Cannot open the X11 display :[0-9]*\.' "$E2E_TMP/stderr" || { cat "$E2E_TMP/stderr" >&2; fail "no report on stderr"; }
echo "PASS"
