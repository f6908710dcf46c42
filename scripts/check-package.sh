#!/usr/bin/env bash
# check-package.sh BUILD WITH_UI: makes the Debian package from a finished
# build and checks what it holds (files, dependencies, the menu entry and the
# HEX file type it opens, the copyright), then installs the build into a temporary
# prefix and runs the installed command. WITH_UI is ON when the desktop program
# is built. The package stays in BUILD/package/.
set -euo pipefail
build=$(cd "$1" && pwd)
with_ui=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major_minor=${version%.*}
expected_version="corvane $major_minor (сборка ${version##*.})"

echo "== The Debian package"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/package/corvane-programmer_"$version"_*.deb)
echo "$deb"

expected=(
  ./usr/bin/corvane
  ./usr/share/bash-completion/completions/corvane
  ./usr/share/doc/corvane-programmer/README.Debian
  ./usr/share/doc/corvane-programmer/copyright
  ./usr/share/man/man1/corvane.1.gz
  ./usr/share/zsh/vendor-completions/_corvane
)
depends=(libc6 libstdc++6 libudev1)
if [ "$with_ui" = ON ]; then
  expected+=(
    ./usr/bin/corvane_prog
    ./usr/share/applications/corvane-programmer.desktop
    ./usr/share/icons/hicolor/scalable/apps/corvane-programmer.svg
    ./usr/share/mime/packages/corvane-programmer.xml
  )
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/corvane-programmer.png")
  done
  depends+=(libqt6widgets6 libqt6gui6 libqt6core6 libsodium23)
fi
# Regular files only, the way dpkg lists them: nothing missing, nothing more.
dpkg-deb --fsys-tarfile "$deb" | tar -t --exclude='*/' | grep -v '/$' | sort >"$tmp/actual"
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/actual" >"$tmp/files.diff"; then
  fail "the package's files differ from the list (- missing, + unexpected):"
  sed -n '3,$p' "$tmp/files.diff" | grep '^[-+]' >&2
fi
# (Outputs are read whole before grep -q looks at them: under pipefail a grep
# that stops early would fail the writer with SIGPIPE.)
listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv)
programs=$(grep -E ' \./usr/bin/corvane(_prog)?$' <<<"$listing")
grep -qv -- '-rwxr-xr-x' <<<"$programs" &&
  fail "a program in the package is not mode 0755"

deps=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $deps"
for d in "${depends[@]}"; do
  [[ ", $deps," == *", $d "* || ", $deps," == *", $d,"* ]] || fail "Depends lacks $d"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
[[ ", $recommends," == *", bash-completion,"* ]] || fail "Recommends lacks bash-completion"
description=$(dpkg-deb -f "$deb" Description)
grep -q 'usermod -aG dialout' <<<"$description" ||
  fail "the package's description does not tell how to get access to serial devices"

echo "== The installed tree in a temporary prefix"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
actual_version=$("$tmp/prefix/bin/corvane" --version) || fail "the installed corvane --version failed"
[ "$actual_version" = "$expected_version" ] ||
  fail "installed corvane --version printed \"$actual_version\", not \"$expected_version\""
if [ "$with_ui" = ON ]; then
  [ -x "$tmp/prefix/bin/corvane_prog" ] || fail "corvane_prog is not installed"
  entry=$tmp/prefix/share/applications/corvane-programmer.desktop
  desktop-file-validate "$entry" || fail "the menu entry is not a valid desktop entry"
  # "Open with" from a file manager: the entry takes a file and names the HEX
  # type, which the package's MIME file gives to *.hex.
  grep -qx 'Exec=corvane_prog %f' "$entry" || fail "the menu entry does not take a file (%f)"
  grep -qx 'MimeType=application/x-ihex;' "$entry" || fail "the menu entry declares no HEX file type"
  mkdir -p "$tmp/mime/packages"
  cp "$tmp/prefix/share/mime/packages/corvane-programmer.xml" "$tmp/mime/packages/"
  if update-mime-database "$tmp/mime" >"$tmp/mime.log" 2>&1; then
    grep -q ':application/x-ihex:\*\.hex$' "$tmp/mime/globs2" ||
      fail "the MIME database does not give *.hex the type application/x-ihex"
  else
    cat "$tmp/mime.log" >&2
    fail "update-mime-database refused the package's MIME file"
  fi
fi
copyright=$tmp/prefix/share/doc/corvane-programmer/copyright
[ "$(head -1 "$copyright" 2>/dev/null)" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is missing or not in the machine-readable format"

man=$tmp/prefix/share/man/man1/corvane.1.gz
if [ -f "$man" ]; then
  page=$(zcat "$man")
  for section in ИМЯ ОБЗОР КОМАНДЫ ПРИМЕРЫ 'КОД ЗАВЕРШЕНИЯ'; do
    grep -q "^\\.SH $section" <<<"$page" || fail "corvane(1) has no $section section"
  done
  for command in info write verify wifi ports 'sim pic24' 'sim stm32' 'sim v20'; do
    grep -qx "\\.SS \"corvane $command\"" <<<"$page" || fail "corvane(1) does not describe corvane $command"
  done
else
  fail "corvane(1) is not installed"
fi

# The completion, as bash runs it on Tab.
completions() {
  PATH="$tmp/prefix/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _corvane
    printf "%s\n" "${COMPREPLY[@]}"' _ "$tmp/prefix/share/bash-completion/completions/corvane" "$@"
}
[ "$(completions corvane wr)" = write ] || fail "completion of \"corvane wr\" did not give write"
grep -qx -- --port <<<"$(completions corvane write --p)" || fail "completion of \"corvane write --p\" lacks --port"
[ "$(completions corvane sim st)" = stm32 ] || fail "completion of \"corvane sim st\" did not give stm32"
grep -qx -- --boot <<<"$(completions corvane --bo)" || fail "completion of \"corvane --bo\" (an option before the command) lacks --boot"
[ "$(completions corvane write --after dtr-m)" = dtr-mclr ] || fail "completion of \"corvane write --after dtr-m\" did not give dtr-mclr"
if command -v zsh >/dev/null; then  # zsh is not among the test command's packages
  zsh_completions() {
    PATH="$tmp/prefix/bin:$PATH" zsh -f -c '
      fpath=("$1" $fpath); shift
      autoload -Uz _corvane
      compadd() { [[ $1 == -a ]] && print -l -- ${(P)2} || print -l -- "$@" }
      _files() { print "<files>" }
      words=("$@"); CURRENT=$#; PREFIX=${words[CURRENT]}
      _corvane | grep -e "^$PREFIX"' _ "$tmp/prefix/share/zsh/vendor-completions" "$@"
  }
  [ "$(zsh_completions corvane wr)" = write ] || fail "zsh completion of \"corvane wr\" did not give write"
  grep -qx -- --port <<<"$(zsh_completions corvane write --p)" || fail "zsh completion of \"corvane write --p\" lacks --port"
fi

if [ "$failures" -gt 0 ]; then
  echo "check-package: $failures failure(s)" >&2
  exit 1
fi
echo "check-package: the package and the installed tree are complete"
