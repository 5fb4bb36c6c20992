#!/usr/bin/env bash
# Makes the Wine prefix that every Windows test starts from with a copy of its own (hard
# links: the copy is instant and the template is never written). Made once per build
# folder; creating a prefix takes Wine about half a minute.
# Usage: wine_prefix.sh TEMPLATE_DIR
set -euo pipefail
template=$1
[ -f "$template/system.reg" ] && exit 0
rm -rf "$template.new"
mkdir -p "$(dirname "$template")"
export WINEPREFIX="$template.new" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe="
# No .NET or HTML engine: the programs need neither, and Wine would ask to install them.
wine wineboot --init >/dev/null 2>&1
wineserver -w
mv "$template.new" "$template"
echo "Wine prefix template ready"
