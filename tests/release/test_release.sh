#!/usr/bin/env bash
# What scripts/release made in DIR, checked as a distributor would, then made once more and
# compared byte for byte.
#
# Every archive of DIR that SHA256SUMS lists holds our LICENSE in licences/meridel.txt and the
# text of every long licence its copyright files name under /usr/share/common-licenses/; its
# data/ is exactly the files git tracks there; every entry carries the same time. The Windows
# zips carry the decoder as a DLL beside meridel.exe, which imports it; the web zip holds the
# site and its README. Then scripts/release runs again with the OPTIONS given (--linux for
# the Linux archive only), in another time zone, with another umask, with an untracked and a
# hidden file planted in data/ and with the demo's main source touched, so that the programs
# are compiled and linked again: every archive and SHA256SUMS must come out the same.
#
# Usage: test_release.sh DIR [OPTIONS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
first=$(cd "$1" && pwd)
shift

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
strays=("$repo/data/.stray-hidden" "$repo/data/stray-untracked~")
trap 'rm -rf "$work" "${strays[@]}"' EXIT

# A missing folder after --out is a usage error, before anything is built.
set +e
"$repo/scripts/release" --out >"$work/usage.out" 2>&1
status=$?
set -e
[ "$status" = 2 ] && grep -q -- '--out needs a folder' "$work/usage.out" ||
  fail "--out without a folder: exit $status, $(cat "$work/usage.out")"

[ -s "$first/SHA256SUMS" ] || fail "no SHA256SUMS in $first"
(cd "$first" && sha256sum -c --quiet SHA256SUMS) || fail "the sums do not match the archives"
git -C "$repo" ls-files data | LC_ALL=C sort >"$work/tracked"
archives=$(awk '{ print $2 }' "$first/SHA256SUMS")

# Unpacks ARCHIVE into $work/unpacked/NAME and prints the folder its files start in.
unpack() {
  local archive=$1 name dir
  name=$(basename "$archive")
  dir=$work/unpacked/$name
  mkdir -p "$dir"
  case "$name" in
  *.tar.gz)
    tar -xzf "$archive" -C "$dir"
    echo "$dir/${name%.tar.gz}"
    ;;
  *.zip)
    unzip -q "$archive" -d "$dir"
    echo "$dir"
    ;;
  esac
}

# The times of the entries, one per line: the tar's in seconds, the zip's as stored.
entry_times() {
  case "$1" in
  *.tar.gz) tar -tvzf "$1" --full-time | awk '{ print $4, $5 }' | sort -u ;;
  *.zip) zipinfo -T "$1" | awk '$1 ~ /^[-dl][-r]/ && NF >= 8 { print $7 }' | sort -u ;;
  esac
}

for archive in $archives; do
  top=$(unpack "$first/$archive")
  cmp -s "$repo/LICENSE" "$top/licences/meridel.txt" || fail "$archive: licences/meridel.txt is not our LICENSE"
  for name in $(grep -rhoE '/usr/share/common-licenses/[A-Za-z0-9._+-]+' "$top/licences" | sed 's|.*/||; s/\.*$//' | sort -u); do
    [ -s "$top/licences/common-licenses/$name.txt" ] || fail "$archive: the text of $name, which its licences name, is missing"
  done
  case "$archive" in
  *web*) ;;
  *)
    (cd "$top" && find data -type f | LC_ALL=C sort) >"$work/shipped"
    diff "$work/tracked" "$work/shipped" >"$work/data.diff" || fail "$archive: data/ is not what git tracks: $(cat "$work/data.diff")"
    ;;
  esac
  [ "$(entry_times "$first/$archive" | wc -l)" = 1 ] || fail "$archive: its entries carry different times: $(entry_times "$first/$archive" | head -3)"
  case "$archive" in
  *win*.zip)
    [ -f "$top/libmpg123-0.dll" ] || fail "$archive: no libmpg123-0.dll beside meridel.exe"
    objdump -p "$top/meridel.exe" >"$work/imports"
    grep -q 'DLL Name: libmpg123-0.dll' "$work/imports" || fail "$archive: meridel.exe does not load libmpg123-0.dll"
    ;;
  *web*.zip)
    [ -f "$top/index.html" ] && [ -f "$top/README.txt" ] || fail "$archive: no index.html or README.txt"
    ;;
  esac
done

# The second run, with strays in data/, another time zone and umask, and the programs linked
# again (a link or a step after it that writes a time or changes its input shows here).
touch "${strays[@]}" "$repo/shell/main.cpp"
(umask 077 && TZ=Pacific/Kiritimati "$repo/scripts/release" "$@" --out "$work/second" >"$work/second.log" 2>&1) ||
  { tail -20 "$work/second.log" >&2; fail "the second run failed"; }
for file in $archives SHA256SUMS; do
  cmp "$first/$file" "$work/second/$file" || fail "the second run's $file differs"
done
echo "PASS: $(echo "$archives" | wc -w) archives checked, and the second run gave the same bytes: $(tr "\n" " " <"$first/SHA256SUMS")"
