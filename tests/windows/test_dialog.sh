#!/usr/bin/env bash
# The set-up dialog of the Windows program under Wine: it lists display modes and starts
# with none of the render windows; Escape leaves it open; Exit ends the program with exit
# code 0 before any render window exists.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_demo.sh"

start_demo
dialog=$(wait_dialog)
sleep 1
[ "$(listed_modes)" -gt 0 ] || fail "the dialog lists no display mode"
keys_to "$dialog" Escape
sleep 1
[ ! -f "$WINE_TMP/rc" ] || fail "Escape closed the dialog"
# The tab order runs from the mode list over the aspect list and "Fullscreen" to Exit.
keys_to "$dialog" Tab Tab Tab space
rc=$(wait_demo_exit 60)
[ "$rc" = 0 ] || fail "Exit ended with code $rc"
! registered_class TACK || fail "a render window's class was registered after Exit"
echo PASS
