#!/usr/bin/env bash
# Every file of data/ in turn missing, empty, truncated and garbage (see bad_content.sh), the
# demo run to its end each time; prints a Markdown table of what each case showed. To tell
# which report a box carried without changing the program, the demo runs under gdb with a
# breakpoint on the message box that prints its kind and text and continues.
#   DISPLAY=:NN SDL_AUDIODRIVER=dummy MERIDEL_BIN=build-rel/meridel tests/reliability/bad_content_table.sh [FILE...]
# BAD_CONTENT_KINDS="garbage truncated" runs only those cases.
# Needs gdb, xdotool, Xvfb's display and a sanitizer build of the demo; takes about an hour.
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/bad_content.sh"
cd "$(dirname "$0")/../.."
export MERIDEL_SOURCE_DIR=${MERIDEL_SOURCE_DIR:-$PWD}
command -v gdb >/dev/null || fail "gdb is needed to read the reports"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

demo=$(realpath "${MERIDEL_BIN:-build/meridel}")
cat >"$E2E_TMP/gdb.cmd" <<'GDB'
set pagination off
set print elements 0
set confirm off
set startup-with-shell off
break platMessageBox
commands
silent
printf "BOX %d: %s\n", kind, text
continue
end
run
printf "EXIT %d\n", $_exitcode
GDB
# The wrapper start_demo runs: the demo under gdb, ending with the demo's own exit code
# (99 when it did not exit: a signal).
cat >"$E2E_TMP/demo.sh" <<WRAP
#!/usr/bin/env bash
gdb -q -batch -nx -x "$E2E_TMP/gdb.cmd" --args "$demo" >"$E2E_TMP/gdb.out"
cat "$E2E_TMP/gdb.out"
code=\$(sed -n 's/^EXIT \(-\?[0-9]*\)\$/\1/p' "$E2E_TMP/gdb.out" | tail -1)
exit "\${code:-99}"
WRAP
chmod +x "$E2E_TMP/demo.sh"
MERIDEL_BIN="$E2E_TMP/demo.sh"

# The reports of the last case, one per line: "fatal: text" or "warning: text", texts on one
# line and cut at 160 characters.
reports() {
  awk '/^BOX [01]: /{ kind = $2 == "0:" ? "fatal" : "warning"; sub(/^BOX [01]: /, ""); text = $0; next_is = 1; printf "%s%s: %s", n++ ? "; " : "", kind, text; next }
       /^(EXIT |\[|Breakpoint |Using host|warning: )/{ next } n && next_is && $0 != "" { printf " / %s", $0 }' "$E2E_TMP/stdout" |
    cut -c1-400
}

if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(ls "$MERIDEL_SOURCE_DIR/data"); fi
echo "| file | case | reports (in order) | show ran | exit | sanitizer |"
echo "|---|---|---|---|---|---|"
for file in "${files[@]}"; do
  for kind in ${BAD_CONTENT_KINDS:-missing empty truncated garbage}; do
    read -r -a seen <<<"$(bad_content_case "$file" "$kind")"
    rc=${seen[-1]}
    show=no
    [[ " ${seen[*]} " == *" show "* ]] && show=yes
    sanitizer=none
    bad_content_clean || sanitizer=REPORT
    echo "| $file | $kind | $(reports) | $show | $rc | $sanitizer |"
  done
done
