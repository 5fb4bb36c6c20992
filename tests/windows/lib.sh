# Shared helpers of the tests under Wine. They expect MERIDEL_WINE_TEMPLATE (the prefix
# wine_prefix.sh made) and, for programs with windows, DISPLAY (an X server with Mesa).
set -euo pipefail

command -v wine >/dev/null || { echo "FAIL: wine is not installed" >&2; exit 1; }

WINE_TMP=$(mktemp -d)
WINE_PID=
trap 'wine_cleanup' EXIT

# A prefix of this test's own: a linked copy of the template, whose registry files are real
# copies since Wine writes them.
export WINEPREFIX="$WINE_TMP/prefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine (nothing needs them), and no debugger: a crash ends the program.
export WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe="
cp -al "${MERIDEL_WINE_TEMPLATE:?}" "$WINEPREFIX"
for reg in "$WINEPREFIX"/*.reg; do cp --remove-destination "$MERIDEL_WINE_TEMPLATE/$(basename "$reg")" "$reg"; done

wine_cleanup() {
  if [ -n "$WINE_PID" ] && kill -0 "$WINE_PID" 2>/dev/null; then kill -9 "$WINE_PID" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINE_TMP"
}

fail() { echo "FAIL: $*" >&2; exit 1; }
