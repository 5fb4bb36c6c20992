# Debian source packages for the cross builds (scripts/build-windows, scripts/build-web):
# sourced, not run. Needs SRC (the folder the sources are unpacked in) and as_root.
# A deb-src entry for every configured Debian "deb" source, with the same URIs, suites,
# components and signing key, so that apt-get source finds the sources of what is installed.
add_deb_src() {
  local list=/etc/apt/sources.list.d/meridel-deb-src.sources entries=""
  [ -e "$list" ] && return 0
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    entries+=$(awk '
      function flush() {
        if (deb && !off && uris != "") {
          print "Types: deb-src"; print "URIs: " uris; print "Suites: " suites; print "Components: " comps
          if (key != "") print "Signed-By: " key
          print ""
        }
        deb = 0; off = 0; uris = ""; suites = ""; comps = ""; key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/) }
      /^Enabled:[ \t]*no/ { off = 1 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
      END { flush() }' "$file")$'\n'
  done
  printf '%s\n' "$entries" | "${as_root[@]}" tee "$list" >/dev/null
  # The one-line format: every "deb" line again as "deb-src".
  if [ -e /etc/apt/sources.list ]; then
    sed -n 's/^[ \t]*deb[ \t]/deb-src /p' /etc/apt/sources.list |
      "${as_root[@]}" tee /etc/apt/sources.list.d/meridel-deb-src.list >/dev/null
  fi
  "${as_root[@]}" apt-get update -qq
}

# Checks the files a .dsc lists against its SHA-256 sums (the .dsc itself was checked by apt
# against the signed index). An upstream signature (.asc) the archive does not serve may be
# absent; every other file must be there and match.
check_dsc() {
  local dsc=$1 dir
  dir=$(dirname "$dsc")
  awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1, $3 }' "$dsc" |
    while read -r sum name; do
      if [ ! -e "$dir/$name" ]; then
        case "$name" in *.asc) continue ;; esac
        echo "missing source file $name" >&2
        return 1
      fi
      echo "$sum  $dir/$name" | sha256sum -c --quiet - || return 1
    done
}

# Unpacks the Debian source package $1 into $SRC/$1 (once). apt-get source fails as a
# whole when one listed file cannot be fetched (an archive without the upstream
# signature, or an index newer than the archive); then each version the index lists is
# tried, newest first, and what was fetched is checked with check_dsc.
fetch_source() {
  local package=$1
  [ -e "$SRC/$package/.unpacked" ] && return 0
  add_deb_src
  local work=$SRC/$package.download
  rm -rf "$work" "$SRC/$package"
  mkdir -p "$work"
  local versions version dsc
  versions=$(apt-cache showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -rV | uniq)
  if [ -z "$versions" ]; then
    echo "no source package $package in the configured sources" >&2
    return 1
  fi
  for version in $versions; do
    (cd "$work" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) || true
    dsc=$(ls "$work"/"${package}"_*.dsc 2>/dev/null | head -1 || true)
    if [ -n "$dsc" ] && check_dsc "$dsc"; then
      dpkg-source --no-check -x "$dsc" "$SRC/$package" >/dev/null
      echo "$version" >"$SRC/$package/.unpacked"
      rm -rf "$work"
      echo "source: $package $version"
      return 0
    fi
    rm -f "$work"/*
  done
  echo "could not fetch the source package $package" >&2
  return 1
}

