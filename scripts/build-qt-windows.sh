#!/usr/bin/env bash
# build-qt-windows.sh [--check] [PREFIX]: builds a static Qt 6 for 64-bit Windows
# (Widgets, Testlib and the offscreen platform plugin) from Debian's own qt6-base
# source, the same version as the host Qt under /usr, with Debian's mingw-w64
# -posix compilers. The desktop program's Windows build and its tests under Wine
# use it. Prints the prefix on its last line. Run again, it does nothing when
# the prefix holds a build of the same version made with the same configure
# line, and a build that was cut short goes on where it stopped. With --check
# it builds nothing: prints the prefix, and fails when that
# build is not there.
#
# The source comes through apt, which checks its signatures and checksums, from
# a sources folder of this script's own (deb-src entries for the machine's own
# suites): the system's apt sources are left as they are. Debian's patches,
# security fixes among them, are applied as the source is unpacked.
set -euo pipefail
check_only=0
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi

version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) || {
  echo "qt6-base-dev is not installed: run scripts/install-deps.sh first" >&2
  exit 1
}
upstream=${version%%+*}
upstream=${upstream#*:}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/corvane-programmer
prefix=${1:-$cache/qt-$upstream-mingw-w64-static}
work=$cache/qt-$upstream-build
jobs=$(nproc)

configure_args=(
  -prefix "$prefix" -platform win32-g++ -qt-host-path /usr
  -release -static -static-runtime -nomake tests -nomake examples
  -no-opengl -no-dbus -no-icu -no-feature-vulkan -no-feature-network -no-feature-sql
  -no-feature-printsupport -no-feature-xml -no-feature-concurrent
  -no-feature-tabletevent
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
)
stamp_text="qt6-base $version
configure ${configure_args[*]}"
stamp=$prefix/corvane-qt.stamp

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
  echo "$prefix"
  exit 0
fi
if [ $check_only = 1 ]; then
  echo "$prefix"
  exit 1
fi

mkdir -p "$work"
cd "$work"

# --- the source, through a private apt sources folder ---------------------------
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
# deb-src twins of the system's deb entries for this suite (and its -updates and
# -security), in both the one-line and the deb822 formats.
{
  cat /etc/apt/sources.list 2>/dev/null || true
} | awk -v s="$suite" '$1 == "deb" { for (i = 3; i <= NF; i++) if ($i == s || $i == s "-updates" || $i == s "-security") { $1 = "deb-src"; print; next } }' \
  >"$apt_dir/sources.list.d/own.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk -v s="$suite" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && suites_ok) { print "Types: deb-src"; printf "%s", body; print "" }
      types = ""; body = ""; suites_ok = 0
    }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { types = substr($0, 7); gsub(/^ +/, "", types); next }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s || $i == s "-updates" || $i == s "-security") suites_ok = 1 }
    { body = body $0 "\n" }
    END { flush() }' "$f"
done >"$apt_dir/sources.list.d/own.sources"
apt_opts=(
  -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::archives=$apt_dir/archives"
)
if ! ls qt6-base_"${version#*:}".dsc >/dev/null 2>&1; then
  echo "== fetching Debian's qt6-base $version source"
  apt-get "${apt_opts[@]}" -q update
  apt-get "${apt_opts[@]}" -q source --download-only "qt6-base=$version"
fi
src=$work/qt6-base-$upstream
if [ ! -f "$src/.corvane-unpacked" ]; then
  rm -rf "$src"
  # dpkg-source checks the files against the signed .dsc and applies every patch
  # of debian/patches/series.
  dpkg-source -x qt6-base_"${version#*:}".dsc "$src"
  touch "$src/.corvane-unpacked"
fi

# --- configure, build, install ----------------------------------------------------
toolchain=$work/mingw-w64-posix.cmake
cat >"$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

# A build that was cut short (a session or CI run ended) goes on where it
# stopped when it was configured the same way; ninja redoes what was half made.
build=$work/build
configured=$build/corvane-configured.stamp
start=$(date +%s)
rm -rf "$prefix"
if [ -f "$configured" ] && [ -f "$build/build.ninja" ] && [ "$(cat "$configured")" = "$stamp_text" ]; then
  echo "== going on with the Qt $upstream build that was cut short"
  cd "$build"
else
  rm -rf "$build"
  mkdir -p "$build"
  cd "$build"
  echo "== configuring Qt $upstream for Windows"
  "$src/configure" "${configure_args[@]}" -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  echo "$stamp_text" >"$configured"
fi
echo "== building Qt $upstream for Windows ($jobs jobs; half an hour on 2 quiet cores, longer on busy ones)"
cmake --build . --parallel "$jobs"
cmake --install .
echo "$stamp_text" >"$stamp"
echo "== Qt for Windows built in $(( ($(date +%s) - start) / 60 )) min"
cd "$work"
rm -rf "$build"
echo "$prefix"
