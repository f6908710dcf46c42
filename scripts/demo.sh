#!/usr/bin/env bash
# Installs what the two programs need when it is missing, builds them (no
# tests, unoptimised: the quickest build, and the programs wait on the
# simulated wire, not on the processor), starts the three simulated boards
# (PIC24F bootloader, STM32 ROM bootloader, V20 console) under COM numbers of a
# port map of its own, and shows the tool at work on them: the desktop program
# when a display is there, with the sample firmware and the simulated PIC24F
# board's port already chosen, otherwise the same three jobs run by the
# `corvane` command. The packages' and the build's lines show only on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/support/wait_until.sh

[ -n "${HOME:-}" ] || export CCACHE_DIR="$PWD/build/ccache"
mkdir -p build
log=build/demo.log
# Runs a step with its lines in the log; on failure shows them and stops.
quietly() {
  "$@" >"$log" 2>&1 && return 0
  cat "$log" >&2
  echo "Не получилось: $* (строки выше; они же в $log)" >&2
  exit 1
}

targets=(corvane)
[ -n "${DISPLAY:-}" ] && targets+=(corvane_prog)
echo "Подготовка демонстрации: недостающие пакеты и сборка ${targets[*]} (в первый раз — несколько минут)…"
quietly scripts/install-deps.sh demo
quietly cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=None -DCORVANE_BUILD_TESTS=OFF
quietly cmake --build build/demo -j "$(nproc)" --target "${targets[@]}"

corvane=build/demo/src/cli/corvane
prog=build/demo/src/ui/corvane_prog
export CORVANE_PORTS_DIR="${CORVANE_PORTS_DIR:-$PWD/build/demo-ports}"
mkdir -p "$CORVANE_PORTS_DIR"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Starts one simulator in the background and waits for its first line,
# "COM<n> <tty>"; sets the variable named by $1 to the port number.
start_sim() {
  local var=$1 name=$2
  shift 2
  "$corvane" sim "$name" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  wait_until test -s "$work/$name.out" || true
  local line
  line=$(head -n 1 "$work/$name.out")
  [ -n "$line" ] || { echo "Симулятор $name не запустился:" >&2; cat "$work/$name.err" >&2; exit 1; }
  line=${line%% *}
  printf -v "$var" '%s' "${line##*COM}"
}

start_sim pic24 pic24 --pace 57600
start_sim stm32 stm32 --pid 0x410
start_sim v20 v20
boards="PIC24F на COM$pic24, STM32 на COM$stm32, V20 на COM$v20"

if [ -n "${DISPLAY:-}" ] && [ -x "$prog" ]; then
  # A settings profile of the demo's own, written before the start: the sample
  # is the chosen file and the simulated boards' ports are selected, so that
  # "Запись" can be pressed at once. The user's own settings stay untouched.
  export XDG_CONFIG_HOME="$work/config"
  mkdir -p "$XDG_CONFIG_HOME/Corvane Programmer"
  cat >"$XDG_CONFIG_HOME/Corvane Programmer/corvane_prog.ini" <<EOF
[Config]
FirmwareFile=$PWD/samples/pic24fj64ga002_app.hex
FirmwarePort=$pic24
TarvelPort=$v20
EOF
  # The sample also goes in as the command-line file: it is first in the
  # "Последние файлы" menu and where "Выбрать" starts.
  echo "Программа открыта с симулированными платами ($boards), файл и порт PIC24F уже выбраны: нажмите «Запись»; закройте окно, чтобы закончить."
  "$prog" "$PWD/samples/pic24fj64ga002_app.hex"
  exit 0
fi

echo "Дисплея нет: команда corvane пишет и проверяет PIC24F, пишет STM32 и настраивает Wi-Fi V20 ($boards); демонстрация закончится сама."
echo
run() {
  echo "\$ corvane $*"
  "$corvane" "$@" || true
  echo
}
run write samples/pic24fj64ga002_app.hex --port "$pic24"
run verify samples/pic24fj64ga002_app.hex --port "$pic24"
run write samples/stm32_app.hex --port "$stm32"
printf '27184052\n' >"$work/key"
run wifi --port "$v20" --ssid brookmill --interface rsgate --key-file "$work/key"
