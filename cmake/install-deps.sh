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
# The program's catalogues (xgettext, msgfmt), and the locales its language is tested under.
packages+=(gettext locales)
# The C library's own translations of its reasons: the language tests check
# that none of them reaches the user.
packages+=(libc-l10n)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 dpkg-dev zip)
  # The Windows test reads the zip's deflated files with zlib.
  packages+=(zlib1g-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "'$*' needs root or sudo, and there is neither" >&2; exit 1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Locales the tests of the program's language run under, generated once.
locales=(it_IT.UTF-8 en_GB.UTF-8 de_DE.UTF-8)
ungenerated=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || ungenerated+=("$l")
done
if [ ${#ungenerated[@]} -gt 0 ]; then
  echo "Generating locales: ${ungenerated[*]}"
  for l in "${ungenerated[@]}"; do
    # Uncomment the locale's line in /etc/locale.gen, or add it.
    if grep -q "^# *$l UTF-8" /etc/locale.gen 2>/dev/null; then
      as_root sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
  done
  as_root locale-gen >/dev/null
fi
