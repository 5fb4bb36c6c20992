# Shared helpers of the tests under Wine. They expect MERIDEL_WINE_TEMPLATE (the prefix
# wine_prefix.sh made) and, for programs with windows, DISPLAY (an X server with Mesa).
set -euo pipefail

command -v wine >/dev/null || { echo "FAIL: wine is not installed" >&2; exit 1; }

# The 32-bit programs need a kernel that runs 32-bit code and Wine's 32-bit loader (Debian's
# wine32:i386, which scripts/install-deps adds where the kernel runs 32-bit code).
if [ "${MERIDEL_WINE_ARCH:-x86_64}" = i686 ]; then
  "$(dirname "${BASH_SOURCE[0]}")/../../scripts/runs-32bit" || {
    echo "SKIP: this kernel does not run 32-bit programs (or binutils is missing to tell)" >&2
    exit 77
  }
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" || {
    echo "SKIP: 32-bit Wine (wine32:i386) is not installed" >&2
    exit 77
  }
fi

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
