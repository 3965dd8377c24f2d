#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its name, its
# files and dependencies, lintian (no error or warning), the desktop entry and the
# AppStream metadata. Then, as root, the installed layout for real: the
# package extracted into a scratch root, its program folder read-only, the
# program started offscreen by a user made for the test. That user gets a
# per-user program folder with its two links, its leftover Temp/ is purged,
# nothing is written into the program folder, a second start is turned away
# while one runs, a killed run does not block the next start, a per-user
# folder that cannot be made is reported, and root too gets a per-user folder
# and leaves the program folder as installed. The package's marker file is
# in the package only, not in dist/ nor in a plain install.
#   package_check.sh <build folder> <version> <recordings generator>
# Exits 77 (skipped) after the package checks when not run as root.
set -euo pipefail

build=$1
version=$2
make_recordings=$3
arch=$(dpkg --print-architecture)

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda package.XXXXXX")
user=
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$user" ]; then userdel "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log") (last lines):" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}
# Waits up to 60 s for a condition, given as a command.
wait_for() {
  local what=$1
  shift
  local _
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting until $what"
}

echo "== The package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed"
deb="$work/out/parlanda_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/out")"
echo "$(basename "$deb")"

# Every entry as "path" or "path -> target" for a link.
dpkg-deb -c "$deb" | awk '{ if ($1 ~ /^l/) print $6 " -> " $8; else print $6 }' >"$work/contents"
expected=(
  ./usr/lib/parlanda/Parlanda
  ./usr/lib/parlanda/parlanda-cmd
  ./usr/lib/parlanda/parlanda-rec
  ./usr/lib/parlanda/Guida.pdf
  ./usr/lib/parlanda/Guide.pdf
  "./usr/lib/parlanda/Data/oggenc.exe -> ../../../bin/oggenc"
  "./usr/lib/parlanda/Data/oggdec.exe -> ../../../bin/oggdec"
  ./usr/lib/parlanda/debian-package
  ./usr/lib/parlanda/Data/oggsplit.exe
  ./usr/lib/parlanda/Data/viftool/viftool.exe
  "./usr/bin/parlanda -> ../lib/parlanda/Parlanda"
  ./usr/share/applications/parlanda.desktop
  ./usr/share/metainfo/org.example.parlanda.metainfo.xml
  ./usr/share/doc/parlanda/copyright
  ./usr/share/doc/parlanda/changelog.gz
  ./usr/share/man/man1/parlanda.1.gz
)
for size in 16 22 24 32 48 64 128; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/parlanda.png")
done
expected+=(
  ./usr/lib/parlanda/parlanda-cli
  "./usr/bin/parlanda-cli -> ../lib/parlanda/parlanda-cli"
  ./usr/share/man/man1/parlanda-cli.1.gz
  ./usr/share/man/it/man1/parlanda.1.gz
  ./usr/share/man/it/man1/parlanda-cli.1.gz
  ./usr/lib/parlanda/locale/it/LC_MESSAGES/parlanda.mo
  ./usr/lib/parlanda/locale/en/LC_MESSAGES/parlanda.mo
)
for entry in "${expected[@]}"; do
  grep -qxF -- "$entry" "$work/contents" || fail "the package lacks $entry"
done
stray=$(grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || true)
[ -z "$stray" ] || fail "files outside /usr: $stray"
[ ! -e "$build/dist/debian-package" ] || fail "dist/ has the package's marker"
cmake --install "$build" --prefix "$work/plain" >"$work/install.log" 2>&1 || fail "cmake --install"
[ -x "$work/plain/parlanda-cli" ] || fail "the plain install lacks parlanda-cli"
[ ! -e "$work/plain/debian-package" ] || fail "a plain install has the package's marker"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in vorbis-tools fonts-dejavu-extra qt6-translations-l10n libsndfile1 libebur128-1 libqt6widgets6 libc6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done

echo "== lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian reports errors or warnings"
cat "$work/lintian.log"

echo "== Desktop entry and AppStream metadata"
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/parlanda.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.parlanda.metainfo.xml" ||
  fail "appstreamcli validate"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the installed layout needs root, to run the program as a user made for the test"
  exit 77
fi

echo "== The installed program, run by a user who may not write to it"
program="$root/usr/lib/parlanda"
# The encoder and decoder of vorbis-tools, which the package depends on, where
# the relative links of Data/ look for them in this root.
for tool in oggenc oggdec; do ln -s "/usr/bin/$tool" "$root/usr/bin/$tool"; done
chmod 755 "$work"
chmod -R a-w "$program"
snapshot() { (cd "$program" && find . -printf '%p %y %s %T@ %m %l\n' | sort); }
snapshot >"$work/before"

user="parlanda-t$$"
home="$work/home"
useradd --no-create-home --home-dir "$home" --shell /usr/sbin/nologin --user-group "$user" ||
  { user=; fail "useradd $user"; }
mkdir -p "$home"
per_user="$home/.local/share/parlanda"
mkdir -p "$per_user/Temp/sub"
echo earlier >"$per_user/Temp/sub/After.ogg"
chown -R "$user:$user" "$home"
chmod 700 "$home"
boxes="$home/boxes.log"
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --
         env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen
         PARLANDA_TEST_BOX_LOG="$boxes")
parlanda="$root/usr/bin/parlanda"

alive() { kill -0 "$1" 2>/dev/null; }
purged() { [ ! -e "$per_user/Temp" ] && [ ! -e "$per_user/DelFOL.bat" ]; }
no_boxes() { [ ! -s "$boxes" ] || fail "unexpected boxes: $(cat "$boxes")"; }

"${as_user[@]}" "$parlanda" >"$work/first.log" 2>&1 &
first=$!
started+=("$first")
wait_for "the leftover Temp/ is purged" purged
alive "$first" || fail "the program ended at start"
[ "$(readlink "$per_user/Data")" = "$program/Data" ] || fail "Data link: $(ls -l "$per_user")"
[ "$(readlink "$per_user/Guida.pdf")" = "$program/Guida.pdf" ] ||
  fail "Guida.pdf link: $(ls -l "$per_user")"
[ "$(readlink "$per_user/Guide.pdf")" = "$program/Guide.pdf" ] ||
  fail "Guide.pdf link: $(ls -l "$per_user")"
[ -e "$per_user/parlanda.lock" ] || fail "no lock in $per_user"
no_boxes

echo "-- a second start while one runs"
mkdir "$per_user/Temp"
echo work >"$per_user/Temp/After.wav"
chown -R "$user:$user" "$per_user/Temp"
status=0
timeout 60 "${as_user[@]}" "$parlanda" >"$work/second.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the second start exited with $status"
[ "$(cat "$boxes")" = "information|Parlanda|Parlanda è già in esecuzione" ] ||
  fail "the second start showed: $(cat "$boxes")"
[ "$(cat "$per_user/Temp/After.wav")" = work ] || fail "the first run's Temp/ was touched"
alive "$first" || fail "the first run ended"
rm -f "$boxes"

echo "-- a start after a killed run"
kill -KILL "$first"
wait "$first" 2>/dev/null || true
[ -e "$per_user/parlanda.lock" ] || fail "the killed run left no lock"
"${as_user[@]}" "$parlanda" >"$work/third.log" 2>&1 &
third=$!
started+=("$third")
wait_for "the killed run's Temp/ is purged" purged
alive "$third" || fail "the start after a killed run ended"
no_boxes
kill -TERM "$third"
status=0
wait "$third" || status=$?
[ "$status" = 0 ] || fail "the program exited with $status on SIGTERM"
[ ! -e "$per_user/parlanda.lock" ] || fail "the lock stayed after the run"

echo "-- a whole create with parlanda-cli"
"$make_recordings" "$work/recordings" 0.3 44100 2 named >/dev/null
chmod -R a+rX "$work/recordings"
mkdir "$work/destination"
chown "$user:$user" "$work/destination"
timeout 300 "${as_user[@]}" "$root/usr/bin/parlanda-cli" create --voice "Voce Pacchetto" \
  "$work/recordings" "$work/destination" >"$work/cli.log" 2>&1 || fail "parlanda-cli create"
for f in data61.chk data61.vif; do
  [ -s "$work/destination/$f" ] || fail "parlanda-cli did not deliver $f"
done

echo "-- a per-user folder that cannot be made"
touch "$home/not-a-folder"
status=0
timeout 60 "${as_user[@]}" XDG_DATA_HOME="$home/not-a-folder" "$parlanda" >"$work/fourth.log" 2>&1 ||
  status=$?
[ "$status" = 1 ] || fail "exited with $status"
case "$(cat "$boxes")" in
  "error|Parlanda|Impossibile creare la cartella \"$home/not-a-folder/parlanda/\": "*) ;;
  *) fail "the start showed: $(cat "$boxes")" ;;
esac

echo "-- root: a per-user folder too, the program folder as installed"
root_home="$work/root-home"
root_per_user="$root_home/.local/share/parlanda"
mkdir -p "$root_home"
rm -f "$boxes"
as_root=(env -i HOME="$root_home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen
         PARLANDA_TEST_BOX_LOG="$boxes")
"${as_root[@]}" "$parlanda" >"$work/root-window.log" 2>&1 &
root_window=$!
started+=("$root_window")
wait_for "root's window takes its lock" test -e "$root_per_user/parlanda.lock"
alive "$root_window" || fail "root's window ended at start"
[ "$(readlink "$root_per_user/Data")" = "$program/Data" ] || fail "root's Data link: $(ls -l "$root_per_user")"
kill -TERM "$root_window"
status=0
wait "$root_window" || status=$?
[ "$status" = 0 ] || fail "root's window exited with $status on SIGTERM"
no_boxes
mkdir "$work/root-destination"
timeout 300 "${as_root[@]}" "$root/usr/bin/parlanda-cli" create --voice "Voce Root" \
  "$work/recordings" "$work/root-destination" >"$work/root-cli.log" 2>&1 || fail "parlanda-cli create as root"
[ -s "$work/root-destination/data61.chk" ] || fail "parlanda-cli as root did not deliver data61.chk"

snapshot >"$work/after"
cmp -s "$work/before" "$work/after" ||
  fail "the program folder changed: $(diff "$work/before" "$work/after" || true)"
echo "PASS"
