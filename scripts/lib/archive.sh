# shellcheck shell=bash
# What every viewer's archive is made of and how it is packed, so that the same sources give
# the same bytes. Sourced by scripts/release and scripts/build-windows from the repository's
# top folder.
#
#   archive_epoch                      the time every packed file carries: SOURCE_DATE_EPOCH,
#                                      else the last commit's time
#   copy_tracked DIR DEST              the files git tracks under DIR, copied to DEST/DIR
#   add_common_licences LICENCES FROM  the licence texts the files in LICENCES name under
#                                      /usr/share/common-licenses/, copied from FROM into
#                                      LICENCES/common-licenses/
#   pack_zip STAGE ZIP                 STAGE's contents as ZIP, written whole or not at all
#   pack_tar STAGE NAME TAR_GZ         STAGE/NAME as a gzipped tar, written whole or not at all

archive_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  else
    git log -1 --format=%ct
  fi
}

# Only what is committed to be content ships: not a build's leftovers, an editor's backup or a
# hidden file that happens to lie in the folder. A tracked file missing from the working tree
# fails the copy.
copy_tracked() {
  local dir=$1 dest=$2 files
  files=$(git ls-files -- "$dir")
  [ -n "$files" ] || { echo "git tracks no files under $dir" >&2; return 1; }
  mkdir -p "$dest"
  git ls-files -z -- "$dir" | xargs -0 cp --parents -t "$dest"
}

# Debian's copyright files name the long licences by their place on a Debian system, which
# other systems lack: the texts themselves go beside them.
add_common_licences() {
  local licences=$1 from=$2 name names
  names=$({ grep -rhoE '/usr/share/common-licenses/[A-Za-z0-9._+-]+' "$licences" || true; } |
    sed 's|.*/||; s/\.*$//' | LC_ALL=C sort -u)
  for name in $names; do
    [ -f "$from/$name" ] || { echo "no licence text $from/$name" >&2; return 1; }
    mkdir -p "$licences/common-licenses"
    cp -L "$from/$name" "$licences/common-licenses/$name.txt"
  done
}

# Fixed times, modes and order: every entry carries archive_epoch, files are 644 or 755, and
# the entries are sorted by name. zip stores local time, so it runs in UTC; -X leaves out the
# owner and the extra time fields.
normalize_stage() {
  local stage=$1 epoch
  epoch=$(archive_epoch)
  chmod -R u+rwX,go+rX,go-w "$stage"
  find "$stage" -exec touch -h -d "@$epoch" {} +
}

pack_zip() {
  local stage=$1 zip=$2 part
  part="$(dirname "$zip")/.$(basename "$zip").part"
  normalize_stage "$stage"
  rm -f "$part"
  (cd "$stage" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$part")
  mv "$part" "$zip"
}

pack_tar() {
  local stage=$1 name=$2 tar_gz=$3 part
  part="$(dirname "$tar_gz")/.$(basename "$tar_gz").part"
  normalize_stage "$stage/$name"
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@"$(archive_epoch)" \
    -C "$stage" -cf - "$name" | gzip -9n >"$part"
  mv "$part" "$tar_gz"
}
