#!/usr/bin/env bash
# On a Wayland desktop. Without XWayland (no DISPLAY, only WAYLAND_DISPLAY) the demo says on
# standard error that it needs XWayland and ends with exit code 0; it does not touch the
# Wayland display (SDL's Wayland start-up crashes on a compositor without a seat, as weston's
# headless one is). With both displays the dialog comes on the X display.
source "$(dirname "$0")/lib.sh"
command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }

# A headless weston of the test's own: its socket in a runtime folder of its own.
export XDG_RUNTIME_DIR=$E2E_TMP/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=meridel-test-wayland
weston --backend=headless-backend.so --socket=$socket --idle-time=0 --no-config \
  >"$E2E_TMP/weston.log" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { cat "$E2E_TMP/weston.log" >&2; echo "SKIP: weston did not start"; exit 77; }

echo "== Only Wayland: the report names XWayland"
( set +e; env -u DISPLAY WAYLAND_DISPLAY=$socket "$MERIDEL_BIN" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
  echo $? >"$E2E_TMP/rc" ) &
DEMO_PID=$!
rc=$(wait_demo_exit 60)
[ "$rc" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit code $rc"; }
grep -q '^meridel: .*XWayland' "$E2E_TMP/stderr" || { cat "$E2E_TMP/stderr" >&2; fail "no report naming XWayland"; }
rm -f "$E2E_TMP/rc"

echo "== Both displays: the dialog is on the X display, Exit ends"
WAYLAND_DISPLAY=$socket start_demo
dialog=$(wait_dialog)
sleep 0.3
# Exit sits left of Run at the bottom right of the dialog.
click_in "$dialog" 196 85
rc=$(wait_demo_exit 20)
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS"
