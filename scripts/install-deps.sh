#!/usr/bin/env bash
# Installs the Debian packages that are missing, safe to run again:
#   scripts/install-deps.sh        what the build, the tests and the demo need
#   scripts/install-deps.sh demo   only what building and running the two programs needs
set -euo pipefail

packages=(
  # the two programs
  cmake ninja-build g++ pkg-config ccache qt6-base-dev libgl-dev libudev-dev libsodium-dev
  libcli11-dev
  # the desktop program's Qt dialogs and menus in the user's language
  qt6-translations-l10n
)
if [ "${1:-}" != demo ]; then
  packages+=(
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # tests and tools
    clang libclang-rt-14-dev socat stm32flash srecord binutils xvfb xauth imagemagick
    openbox x11-utils
    # discovery and the hot-plug watch against a faked udev (tests/ports/udev_ports_test.cpp)
    umockdev libumockdev-dev
    # the Windows build and its tests under Wine (scripts/test-windows.sh)
    g++-mingw-w64-x86-64-posix wine wine64
    # the desktop program's Windows installer, and Wine's fonts for its window
    nsis fonts-wine
    # the Debian package: dpkg-shlibdeps finds its dependencies, file the programs in it;
    # desktop-file-validate checks its menu entry, update-mime-database its HEX file type
    dpkg-dev file desktop-file-utils shared-mime-info
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
