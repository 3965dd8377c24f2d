#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Parlanda need.
# Only what is missing is installed; as root directly, otherwise through sudo.
# With --windows, also what ./build-windows.sh needs: the mingw-w64 cross
# compilers, wine to run and test the result, and the tools that fetch and
# pack the sources.
set -euo pipefail

packages=(
  build-essential cmake pkg-config libtsan2
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libogg-dev vorbis-tools oggz-tools
  clang libclang-rt-14-dev
  poppler-utils
  xvfb xauth xdotool x11-utils imagemagick
  fonts-dejavu-core
)
# The window's font, DejaVu Sans Condensed.
packages+=(fonts-dejavu-extra)
# Reading recordings and measuring their loudness; sox and GNU time for bench/check.sh.
packages+=(libsndfile1-dev libebur128-dev sox time)
# The Debian package (cpack -G DEB) and its checks.
packages+=(dpkg-dev fakeroot lintian desktop-file-utils appstream)
# A FAT image for the device test, where the machine lets it be mounted.
packages+=(dosfstools exfatprogs exfat-fuse)
# The recording studio: Qt Multimedia, and a private PulseAudio server for its tests and bench.
packages+=(qt6-multimedia-dev pulseaudio pulseaudio-utils)
# Qt's own dialogs in Italian (qtbase_it.qm).
packages+=(qt6-translations-l10n)
# Our own Ogg Vorbis encoder and decoder: libvorbis and a resampler.
packages+=(libvorbis-dev libsamplerate0-dev)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 dpkg-dev zip)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These packages are missing and there is neither root nor sudo: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
