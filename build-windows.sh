#!/usr/bin/env bash
# Cross-builds Parlanda for 64-bit Windows with Debian's mingw-w64, all but
# the window: parlanda-cli.exe, the command interpreter parlanda-cmd.exe, and
# the Data-folder tools, the encoder and decoder (oggenc.exe, oggdec.exe), the
# splitter (oggsplit.exe) and the voice-pack tool (viftool\viftool.exe).
#
# Installs the cross compilers and wine, fetches the sources of the libraries
# (libogg, libvorbis, libsndfile, libsamplerate, libebur128, libintl of gettext) from Debian with
# apt-get source, builds them as static libraries into build-windows/deps
# (kept: a second run skips them), builds the programs into build-windows/dist/
# laid out as the Linux program folder, and zips that folder as
# build-windows/parlanda-windows.zip.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
out="$root/build-windows"
src="$out/src"
deps="$out/deps"
triple=x86_64-w64-mingw32
jobs=${PARLANDA_JOBS:-$(nproc)}

./cmake/install-deps.sh --windows

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "build-windows.sh: '$*' needs root or sudo" >&2; exit 1
  fi
}

# Sources come from Debian's own archive: a deb-src entry is added for it
# once, and only that entry's lists are fetched.
sources_list=/etc/apt/sources.list.d/parlanda-deb-src.sources
have_sources() { apt-cache showsrc libogg 2>/dev/null | grep -q '^Package: libogg'; }
fetch_sources() {
  if [ ! -f "$sources_list" ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    as_root tee "$sources_list" >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  as_root apt-get update -q -o Dir::Etc::sourcelist="$sources_list" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=0
}

# name: Debian source package; the unpacked tree is $src/<name>-<version>/.
unpacked() { [ -d "$src" ] || return 0; find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1-[0-9]*" | sort | tail -n 1; }
get_source() {
  local name=$1
  [ -n "$(unpacked "$name")" ] && return 0
  have_sources || fetch_sources
  mkdir -p "$src"
  # Debian's own patches are not needed for these builds: where the package's
  # Debian part cannot be had, its upstream tarball, when fetched, will do.
  (cd "$src" && apt-get source -q "$name" >/dev/null 2>"$src/$name.log") || true
  if [ -z "$(unpacked "$name")" ]; then
    local orig; orig=$(find "$src" -maxdepth 1 -name "${name}_*.orig.tar.*" | sort | tail -n 1)
    [ -n "$orig" ] && tar -xf "$orig" -C "$src"
  fi
  [ -n "$(unpacked "$name")" ] || {
    echo "build-windows.sh: apt-get source $name gave no source tree:" >&2; cat "$src/$name.log" >&2; exit 1; }
}

failed() {
  echo "build-windows.sh: building $1 failed; the end of $out/deps-build/$1.log:" >&2
  tail -n 30 "$out/deps-build/$1.log" >&2
  exit 1
}

export PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig"
export PKG_CONFIG_PATH=
autotools_build() {  # name, configure options...
  local name=$1; shift
  local tree; tree=$(unpacked "$name")
  local build="$out/deps-build/$name"
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" &&
    CC=$triple-gcc-posix CXX=$triple-g++-posix CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib" \
      "$tree/configure" -q --host=$triple --prefix="$deps" --enable-static --disable-shared "$@" &&
    nice make -j"$jobs" && make install) >"$build.log" 2>&1 || failed "$name"
}
# libintl alone, from the runtime half of gettext's sources: what looks up
# the program's catalogues.
intl_build() {  # name
  local name=$1; shift
  local tree; tree=$(unpacked "$name")
  local build="$out/deps-build/$name"
  rm -rf "$build" && mkdir -p "$build"
  # Debian's patches leave some generated files older than their sources; one
  # time for every file keeps make from regenerating them with autotools.
  find "$tree" -type f -exec touch -d '2000-01-01 00:00:00' {} +
  (cd "$build" &&
    CC=$triple-gcc-posix CXX=$triple-g++-posix \
      "$tree/gettext-runtime/configure" -q --host=$triple --prefix="$deps" --enable-static --disable-shared \
      --disable-libasprintf --disable-java --disable-csharp --disable-openmp --disable-curses \
      --without-emacs --without-git &&
    nice make -j"$jobs" -C intl && make -C intl install) >"$build.log" 2>&1 || failed "$name"
}
cmake_build() {  # name, cmake options...
  local name=$1; shift
  local tree; tree=$(unpacked "$name")
  local build="$out/deps-build/$name"
  rm -rf "$build" && mkdir -p "$build"
  { cmake -S "$tree" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64.cmake" \
      -DPARLANDA_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
      -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" &&
    nice cmake --build "$build" -j"$jobs" && cmake --install "$build"; } >"$build.log" 2>&1 || failed "$name"
}

# Each library once: a stamp file marks it built.
library() {  # name, how (autotools|cmake), options...
  local name=$1 how=$2; shift 2
  local stamp="$deps/.built-$name"
  [ -f "$stamp" ] && return 0
  get_source "$name"
  echo "== $name"
  "${how}_build" "$name" "$@"
  touch "$stamp"
}

start=$(date +%s)
mkdir -p "$deps"
library libogg autotools
library libvorbis autotools --disable-docs --disable-examples --disable-oggtest
# WAV and the other formats libsndfile reads by itself; not FLAC, Ogg, Opus or MP3.
library libsndfile cmake -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULE=ON
library libsamplerate cmake -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON -DBUILD_TESTING=OFF
library libebur128 cmake -DENABLE_INTERNAL_QUEUE_H=ON
library gettext intl
echo "Libraries ready in $deps ($(($(date +%s) - start)) s)"

echo "== parlanda-cli.exe, parlanda-cmd.exe and the tools"
# ccache, where it is installed, keeps rebuilds short; a machine without it builds as well.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$out/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64.cmake" \
  -DPARLANDA_WINDOWS_DEPS="$deps" -DPARLANDA_TOOLS_ONLY=OFF -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s >/dev/null
nice cmake --build "$out/build" -j"$jobs"
rm -rf "$out/dist"
cmake -E copy_directory "$out/build/dist" "$out/dist"
# The licence, the README in both languages, and each library's licence and
# notices as its source package carries them (Debian's copyright file, and
# the upstream texts it refers to).
cp LICENSE "$out/dist/LICENSE.txt"
cp packaging/windows/LEGGIMI.txt packaging/windows/README.txt "$out/dist/"
mkdir -p "$out/dist/licenses"
notices() {  # name, files of its source tree...
  local name=$1 tree; shift
  get_source "$name"
  tree=$(unpacked "$name")
  for file in "$@"; do
    [ -f "$tree/$file" ] || { echo "build-windows.sh: $name has no $file" >&2; exit 1; }
    cp "$tree/$file" "$out/dist/licenses/$name-$(echo "$file" | tr / -).txt"
  done
}
notices libogg debian/copyright COPYING
notices libvorbis debian/copyright COPYING
notices libsndfile debian/copyright COPYING src/ALAC/LICENSE
notices libsamplerate debian/copyright COPYING
notices libebur128 COPYING
notices gettext debian/copyright gettext-runtime/intl/COPYING.LIB
rm -f "$out/parlanda-windows.zip"
(cd "$out/dist" && zip -q -r "$out/parlanda-windows.zip" .)
echo "Windows program folder: $out/dist ($(($(date +%s) - start)) s in all)"
