# shellcheck shell=bash
# Debian roots made with debootstrap from the machine's own configured Debian sources, kept
# in a cache outside the repository (MERIDEL_CACHE, /var/cache/meridel by default) and keyed
# by what they hold, so that a second run, from any clone, finds them made. Sourced by the
# scripts that build or test in them; they set as_root (empty, or sudo).
#
#   debian_root_path NAME SUITE PACKAGE...      the folder that root has in the cache
#   root=$(debian_root NAME SUITE PACKAGE...)   made once; prints its folder. The roots of
#                                               the same NAME and SUITE made by an older recipe
#                                               (other packages, or an older recipe number)
#                                               are removed unless a process is using them
#   in_root ROOT [--user UID] [--bind HOST_DIR ROOT_DIR]... -- COMMAND...
#                                               runs COMMAND in the root (as the user UID, its
#                                               group the same number), with /proc and /dev and
#                                               the folders given mounted in a mount namespace of
#                                               its own (nothing stays mounted afterwards); the
#                                               process keeps its id through to COMMAND

MERIDEL_CACHE=${MERIDEL_CACHE:-/var/cache/meridel}

# The URIs of the configured Debian archive and of its security archive, from the machine's
# apt sources (deb822 .sources files or the one-line sources.list).
debian_uri() {
  local want=$1 file
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -e "$file" ] || continue
      awk '/^Types:.*deb([ \t]|$)/ { deb = 1 } /^[ \t]*$/ { deb = 0 }
           deb && /^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$file" ] || continue
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$file"
    done
  } | awk -v want="$want" '
      { sub(/\/+$/, "") }
      want == "security" && /security/ { print; exit }
      want == "archive" && !/security/ && !/backports/ { print; exit }'
}

# Whether the archive at URI has the suite (its signed index is there).
has_suite() {
  local uri=$1 suite=$2 probe
  probe=$(mktemp)
  /usr/lib/apt/apt-helper download-file "$uri/dists/$suite/InRelease" "$probe" >/dev/null 2>&1
  local status=$?
  rm -f "$probe"
  return $status
}

# The folder of the root NAME of SUITE with these packages: keyed by the suite, the packages
# and the recipe of debian_root (bump the number when it changes).
debian_root_path() {
  local name=$1 suite=$2
  shift 2
  echo "$MERIDEL_CACHE/roots/$name-$suite-$(printf '%s\n' "recipe 1" "$suite" "$@" | sha256sum | cut -c1-12)"
}

debian_root() {
  local name=$1 suite=$2
  shift 2
  local root archive security
  root=$(debian_root_path "$name" "$suite" "$@")
  prune_roots "$name-$suite" "$root"
  [ -f "$root/.meridel-ready" ] && { echo "$root"; return 0; }
  "${as_root[@]}" mkdir -p "$MERIDEL_CACHE/roots"
  (
    # One maker at a time (CI and a session may share the machine).
    exec 9>"$root.lock"
    flock 9
    [ -f "$root/.meridel-ready" ] && exit 0
    archive=$(debian_uri archive)
    security=$(debian_uri security)
    [ -n "$archive" ] || { echo "no Debian archive among the configured apt sources" >&2; exit 1; }
    echo "making the Debian $suite root $root" >&2
    "${as_root[@]}" rm -rf "$root.new"
    "${as_root[@]}" debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
      "$suite" "$root.new" "$archive" >"$root.log" 2>&1 || { tail -20 "$root.log" >&2; exit 1; }
    {
      echo "deb $archive $suite main"
      if has_suite "$archive" "$suite-updates"; then echo "deb $archive $suite-updates main"; fi
      if [ -n "$security" ] && has_suite "$security" "$suite-security"; then
        echo "deb $security $suite-security main"
      fi
    } | "${as_root[@]}" tee "$root.new/etc/apt/sources.list" >/dev/null
    in_root "$root.new" -- sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get -y -qq dist-upgrade &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $* && apt-get clean" \
      >>"$root.log" 2>&1 || { tail -20 "$root.log" >&2; exit 1; }
    "${as_root[@]}" touch "$root.new/.meridel-ready"
    "${as_root[@]}" mv "$root.new" "$root"
  ) || return 1
  echo "$root"
}

# Removes the roots named PREFIX-KEY other than KEEP, with what lies beside them (log, locks,
# a half-made .new), each only when nobody makes it, builds in it or runs in it: in_root's
# command holds a shared lock on ROOT.use for as long as it runs.
prune_roots() {
  local prefix=$1 keep=$2 entry old lock locks
  for entry in "$MERIDEL_CACHE/roots/$prefix"-*; do
    old=${entry%.new}
    [[ $(basename "$entry") =~ ^$prefix-[0-9a-f]{12}(\.new)?$ ]] || continue
    [ "$old" = "$keep" ] && continue
    [ -d "$entry" ] || continue
    # A mount inside it would make rm reach the mounted folder: leave it.
    grep -qF " $old" /proc/self/mountinfo && continue
    # Only a lock that exists can be held.
    locks=()
    for lock in "$old.lock" "$old.build-lock" "$old.use"; do [ -e "$lock" ] && locks+=(flock -n "$lock"); done
    "${as_root[@]}" "${locks[@]}" rm -rf --one-file-system "$old" "$old.new" 2>/dev/null || continue
    echo "removed the root of an older recipe: $old" >&2
    "${as_root[@]}" rm -f "$old.lock" "$old.build-lock" "$old.use" "$old.log"
  done
}

in_root() {
  local root=$1 binds=() user=()
  shift
  while [ "$1" = --bind ] || [ "$1" = --user ]; do
    if [ "$1" = --user ]; then
      user=(--userspec="$2:$2" --groups="$2")
      shift 2
    else
      binds+=("$2" "$3")
      shift 3
    fi
  done
  [ "$1" = -- ] && shift
  # The shared lock on ROOT.use is taken on a descriptor that the command inherits, so the
  # lock lasts as long as the command and nothing stands between it and its caller (a signal
  # to the caller's child reaches the command itself).
  local script='set -e; root=$1; shift
    exec 9>>"${root%.new}.use"
    flock -s 9
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    while [ "$1" != -- ]; do mkdir -p "$root$2"; mount --bind "$1" "$root$2"; shift 2; done
    shift
    user=()
    while [ "$1" != -- ]; do user+=("$1"); shift; done
    shift
    exec chroot "${user[@]}" "$root" "$@"'
  "${as_root[@]}" unshare --mount --propagation private bash -c "$script" in_root "$root" "${binds[@]}" -- "${user[@]}" -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
