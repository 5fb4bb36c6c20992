#!/usr/bin/env bash
# The Linux archive as a viewer gets it: unpacked into a folder of its own in a minimal Debian
# root that holds only a desktop's libraries, and played there by an unprivileged user from
# another working directory, on this machine's X server (DISPLAY, an Xvfb with the X socket
# bind-mounted into the root). The dialog comes up; Return starts the show; its sound reaches
# SDL's file output (which keeps the pace of a sound card) and the picture fills the band on
# the screen; Escape ends it with exit code 0. Every library the process has loaded is the
# archive's own, one that the archive's README names as the system's, or one that those load
# in turn. Then bin/meridel itself, started from the same other folder, is answered and ended
# the same way (it finds data/ beside its package); nothing is written into the archive's
# folder.
#
# Usage: test_archive.sh ARCHIVE SUITE [--without PACKAGE]...
#   SUITE: bullseye, bookworm, trixie, ...; --without leaves one of a desktop's libraries out
#   of the root (libxi6: SDL's XInput2 code, were it built in, would crash on the full-screen
#   restore at Escape when its X11 backend is loaded at run time and libXi is missing).
# Roots are cached in MERIDEL_CACHE (scripts/lib/debian-root.sh). MERIDEL_RELEASE_SHOTS names a
# folder to keep the screenshots in. Exits 77 when the root cannot be staged (not root, no
# debootstrap, or the suite is not in the configured archive).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
archive=$(readlink -f "$1")
suite=$2
shift 2
without=()
while [ $# -gt 0 ]; do
  [ "$1" = --without ] || { echo "usage: test_archive.sh ARCHIVE SUITE [--without PACKAGE]..." >&2; exit 2; }
  without+=("$2")
  shift 2
done
name=$(basename "$archive" .tar.gz)

skip() { echo "SKIP: $*" >&2; exit 77; }
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "needs root (or sudo) for the root's chroot and mounts"
  as_root=(sudo -n)
fi
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/install-deps release)"
[ -n "${DISPLAY:-}" ] || skip "no X server (DISPLAY)"
source "$repo/scripts/lib/debian-root.sh"
archive_uri=$(debian_uri archive)
[ -n "$archive_uri" ] && has_suite "$archive_uri" "$suite" || skip "the configured Debian archive has no $suite"

# What a desktop has: OpenGL (Mesa), the X libraries, fonts and ALSA; nothing else.
DESKTOP_PACKAGES=(
  libgl1 libgl1-mesa-dri libglx-mesa0 libx11-6 libxext6 libxrandr2 libxcursor1 libxi6 libxinerama1 libxss1
  libxfixes3 libxrender1 libxft2 libfontconfig1 fonts-dejavu-core libasound2
)
packages=()
for package in "${DESKTOP_PACKAGES[@]}"; do
  [[ " ${without[*]} " == *" $package "* ]] || packages+=("$package")
done
root_name=desktop
[ ${#without[@]} -eq 0 ] || root_name=desktop-without-$(IFS=-; echo "${without[*]}")
root=$(debian_root "$root_name" "$suite" "${packages[@]}")
label="$suite${without[*]:+ without ${without[*]}}"

source "$repo/tests/e2e/lib.sh"

# The viewer's folder, as if the viewer (uid 65534 here) had unpacked it: theirs, so a write
# into it would succeed and be seen.
viewer=$E2E_TMP/viewer
home=$E2E_TMP/home
mkdir -p "$viewer" "$home"
tar -xzf "$archive" -C "$viewer"
chown -R 65534:65534 "$viewer"
chmod 1777 "$home"
touch "$E2E_TMP/before"
sleep 1
# The unpacked path inside the root is this run's own, so the process is found by it.
inside=/opt/meridel-test-$$

# Starts COMMAND (a path inside the root) as the viewer from /tmp, in the background.
start_viewer() {
  rm -f "$E2E_TMP/rc" "$home/heard.raw"
  (
    set +e
    in_root "$root" --user 65534 --bind "$viewer" "$inside" --bind "$home" /tmp --bind /tmp/.X11-unix /tmp/.X11-unix -- \
      DISPLAY="$DISPLAY" HOME=/tmp LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/tmp/heard.raw \
      sh -c "cd /tmp && exec $1" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
    echo $? >"$E2E_TMP/rc"
  ) &
  DEMO_PID=$!  # lib.sh ends it, should the test fail first
}
explain() { echo "stderr: $(tail -5 "$E2E_TMP/stderr") stdout: $(tail -5 "$E2E_TMP/stdout")" >&2; [ -s "$E2E_TMP/rc" ] && echo "exit code $(cat "$E2E_TMP/rc")" >&2; true; }

# The show: sound reaches the device.
wait_heard() {
  for _ in $(seq 600); do
    [ -s "$E2E_TMP/rc" ] && { explain; fail "$1 ended before its show"; }
    if [ -s "$home/heard.raw" ] && [ "$(head -c 4000000 "$home/heard.raw" | tr -d '\000' | wc -c)" -gt 0 ]; then return 0; fi
    sleep 0.5
  done
  explain
  fail "$1: no sound reached the audio device"
}

start_viewer "$inside/$name/meridel"

# The process of the program itself: the one whose executable is this run's copy. The kernel
# shows its files by their paths from here, under the root's folder.
program_pid() {
  local pid
  for _ in $(seq 100); do
    for pid in $(pgrep -u 65534 2>/dev/null || true); do
      [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$root$inside/$name/bin/meridel" ] && { echo "$pid"; return 0; }
    done
    sleep 0.1
  done
  fail "the program's process was not found"
}

dialog=$(wait_dialog 60) || { explain; exit 1; }
pid=$(program_pid)
[ "$(stat -c %u "/proc/$pid")" = 65534 ] || fail "the program does not run as the unprivileged user"
sleep 0.5
keys_to "$dialog" Return

# The show: once sound reaches the device, the band holds a picture.
wait_heard "the launcher"
sleep 5
xwd -root -silent >"$E2E_TMP/show.xwd"
convert "$E2E_TMP/show.xwd" "$E2E_TMP/show.png"
if [ -n "${MERIDEL_RELEASE_SHOTS:-}" ]; then mkdir -p "$MERIDEL_RELEASE_SHOTS"; cp "$E2E_TMP/show.png" "$MERIDEL_RELEASE_SHOTS/$root_name-$suite.png"; fi
# Full screen in the first mode at 4:3: the 16:9 band is the middle three quarters.
read -r W H <<<"$(screen_size)"
lit=$(convert "$E2E_TMP/show.png" -crop "${W}x$((H * 3 / 4))+0+$((H / 8))" +repage -colorspace gray \
  -scale "1x$((H * 3 / 4))!" -depth 8 gray:- | od -An -v -tu1 -w1 | awk '$1 > 12 { n++ } END { print n + 0 }')
[ "$lit" -gt $((H / 4)) ] || fail "the band shows no picture ($lit lit rows of $((H * 3 / 4)))"

# The libraries loaded: the archive's own, or the system's the README names and what they
# load (their NEEDED entries, followed through the root's library folders), and the OpenGL
# driver's modules with theirs.
grep -o '/[^ ]*\.so[^ ]*' "/proc/$pid/maps" | sort -u >"$E2E_TMP/loaded"
libdirs=("$root/lib/x86_64-linux-gnu" "$root/usr/lib/x86_64-linux-gnu" "$root/lib64" "$root/usr/lib")
find_lib() {
  local dir
  for dir in "${libdirs[@]}"; do [ -e "$dir/$1" ] && { echo "$dir/$1"; return 0; }; done
  return 1
}
declare -A allowed=()
allow() {
  local file
  [ -n "${allowed[$1]:-}" ] && return 0
  allowed[$1]=1
  file=$(find_lib "$1") && allow_needed "$file"
  return 0
}
allow_needed() {
  local needed
  for needed in $(objdump -p "$1" 2>/dev/null | awk '$1 == "NEEDED" { print $2 }'); do allow "$needed"; done
}
readme=$viewer/$name/README.txt
# Names with a * in the README stand for families of modules (glibc's name services).
patterns=()
for soname in $(sed -n '/^What it needs from the system/,/and the libraries those load/p' "$readme" |
  grep -o 'lib[A-Za-z0-9_+*-]*\.so\.[0-9]*' | sort -u); do
  case "$soname" in *'*'*) patterns+=("$soname") ;; *) allow "$soname" ;; esac
done
allow ld-linux-x86-64.so.2
for module in "$root"/usr/lib/x86_64-linux-gnu/dri/*.so "$root"/usr/lib/x86_64-linux-gnu/libGLX_*.so.* \
  "$root"/usr/lib/x86_64-linux-gnu/libgallium*.so; do
  [ -e "$module" ] || continue
  allowed[$(basename "$module")]=1
  allow_needed "$module"
done
strays=()
while read -r path; do
  case "$path" in "$root$inside/$name/"*) continue ;; "$root"/*) ;; *) strays+=("$path"); continue ;; esac
  # The real file's name, or the name it is linked by (libfoo.so.1 -> libfoo.so.1.2.3).
  base=$(basename "$path")
  [ -n "${allowed[$base]:-}" ] && continue
  soname=$(objdump -p "$path" 2>/dev/null | awk '$1 == "SONAME" { print $2 }')
  [ -n "$soname" ] && [ -n "${allowed[$soname]:-}" ] && continue
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ $soname == $pattern ]] && { allow_needed "$path"; continue 2; }
  done
  strays+=("${path#"$root"}")
done <"$E2E_TMP/loaded"
[ ${#strays[@]} -eq 0 ] || fail "libraries neither the archive's nor named in its README: ${strays[*]}"
grep -qx "$root$inside/$name/lib/libmpg123.so.0" "$E2E_TMP/loaded" || fail "the archive's libmpg123 is not the one loaded"

keys_to "$(wait_window_class 'TACK \(FSAA\)' 10)" Escape
rc=$(wait_demo_exit 120)
[ "$rc" = 0 ] || { explain; fail "Escape ended with code $rc"; }

# The program itself, started from another folder, finds its data/ beside its package.
start_viewer "$inside/$name/bin/meridel"
dialog=$(wait_dialog 60) || { explain; exit 1; }
sleep 0.5
keys_to "$dialog" Return
wait_heard "bin/meridel started from /tmp"
keys_to "$(wait_window_class 'TACK \(FSAA\)' 10)" Escape
rc=$(wait_demo_exit 120)
[ "$rc" = 0 ] || { explain; fail "bin/meridel started from /tmp: Escape ended with code $rc"; }
written=$(find "$viewer" -newer "$E2E_TMP/before")
[ -z "$written" ] || fail "the program wrote into its folder: $written"
echo "PASS: $label ($(wc -l <"$E2E_TMP/loaded") libraries loaded, all the archive's or the system's it names; bin/meridel from another folder too)"
