# What the device benches share: a copy of the program folder, two packs of
# voice 80 (the old one on the device, the new one to send), and the device.
# Sourced with `build` and `seconds` set; sets work, cli, device and
# reset_device, and removes the work folder on exit.
dist=$build/dist
for f in "$dist/parlanda-cli" "$dist/Data/oggenc.exe" "$dist/Data/viftool/viftool.exe"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build --target parlanda-cli)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$dist" "$work/program"
cli=$work/program/parlanda-cli
tool=$work/program/Data/viftool/viftool.exe

# Two packs of the same number: the old voice on the device and the new one.
make_pack() {  # folder name hz
  local dir=$1 name=$2 hz=$3
  mkdir -p "$dir"
  for k in $(seq 1 59); do
    sox -n -r 22050 -c 1 -b 16 "$dir/p.wav" synth "$seconds" sine $((hz + 7 * k)) synth "$seconds" whitenoise \
      amod 0.5 2>/dev/null || { echo "sox failed" >&2; exit 1; }
    "$work/program/Data/oggenc.exe" -Q -q 8 -s $((k + hz)) -o "$dir/$k.ogg" "$dir/p.wav" || exit 1
  done
  rm -f "$dir/p.wav"
  # The pack tool joins prompts named as a pack's; it is given them in order.
  (cd "$dir" && for k in $(seq 1 59); do cat "$k.ogg"; done >chain.ogg && rm -f [0-9]*.ogg)
  (cd "$dir" && "$tool" split chain.ogg >/dev/null && rm chain.ogg &&
     "$tool" join 80 "$name" data80.vif >/dev/null) || { echo "the pack tool failed" >&2; exit 1; }
}
echo "making two packs of 59 prompts of $seconds s..." >&2
make_pack "$work/old" Vecchia 300
make_pack "$work/new" Nuova 500
old_size=$(stat -c %s "$work/old/data80.chk")
echo "packs: $old_size and $(stat -c %s "$work/new/data80.chk") bytes" >&2

device=${DEVICE_DIR:-$work/device}
mkdir -p "$device/voices"
echo "[TomTomGo]" >"$device/ttgo.bif"
reset_device() {
  rm -f "$device"/voices/* "$device"/voices/.parlanda-*
  cp "$work/old/data80.chk" "$work/old/data80.vif" "$device/voices/"
}

# How long a whole send takes, the shortest of three: span_ms.
measure_span() {
  span_ms=
  for try in 1 2 3; do
    reset_device
    start=$(date +%s%N)
    "$cli" send --overwrite --chk 80 "$work/new/data80.chk" "$device" >/dev/null 2>&1 ||
      { echo "a plain send failed" >&2; exit 1; }
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ -z "$span_ms" ] || [ "$ms" -lt "$span_ms" ] && span_ms=$ms
  done
  echo "a whole send takes $span_ms ms" >&2
}

# What `voices --json` and the files say of voice 80: count (voices numbered
# 80 listed), which (old, new or none: the pair byte for byte one of the
# two), left (temporaries of ours left, the card's lock aside), pack_ok (yes
# when the listing calls the pack sound); the listing's errors in
# $work/voices.err.
look_at_device() {
  local listing chk=$device/voices/data80.chk vif=$device/voices/data80.vif
  listing=$("$cli" voices --json "$device" 2>"$work/voices.err")
  count=$(printf '%s' "$listing" | grep -o '"number": 80' | wc -l)
  left=$(ls -A "$device/voices" | grep '^\.parlanda-' | grep -vc '^\.parlanda-lock$')
  which=none
  if cmp -s "$chk" "$work/old/data80.chk" && cmp -s "$vif" "$work/old/data80.vif"; then which=old; fi
  if cmp -s "$chk" "$work/new/data80.chk" && cmp -s "$vif" "$work/new/data80.vif"; then which=new; fi
  pack_ok=no
  printf '%s' "$listing" | grep -q '"pack_ok": true' && pack_ok=yes
}
