#!/usr/bin/env bash
# make-manpage.sh CORVANE OUT: writes the manual page corvane(1) from the built
# command's own --version and --help texts (the command's and each
# subcommand's), so the page says what the program says.
set -euo pipefail
corvane=$1
out=$2
export LC_ALL=C.UTF-8 NO_COLOR=1
# Run by its bare name, so that the usage lines say "corvane", not the build path.
PATH="$(cd "$(dirname "$corvane")" && pwd):$PATH"
[ "$(basename "$corvane")" = corvane ] || { echo "$0: $corvane is not named corvane" >&2; exit 1; }
corvane=corvane

# A help text as roff: each option or subcommand line (two spaces in, the name,
# then its description, perhaps on indented lines below) becomes a tagged
# paragraph, a line ending in ":" a bold heading, any other line stays a line.
# Backslashes and hyphens are escaped and no line is taken for a request.
roff_help() {
  awk '
    function esc(text) {
      gsub(/\\/, "\\e", text)
      gsub(/-/, "\\-", text)
      sub(/^[.\047]/, "\\&&", text)
      return text
    }
    /^  [^ ]/ {
      line = substr($0, 3)
      split_at = match(line, /  +/)
      name = split_at ? substr(line, 1, split_at - 1) : line
      text = split_at ? substr(line, split_at + RLENGTH) : ""
      printf ".TP\n\\fB%s\\fR\n", esc(name)
      if (text != "") print esc(text)
      next
    }
    /^   +[^ ]/ { sub(/^ +/, ""); print esc($0); next }
    /^$/ { next }
    /^[^ ].*:$/ { printf ".PP\n\\fB%s\\fR\n", esc($0); next }
    { printf ".PP\n%s\n", esc($0) }
  '
}

# The subcommands a help text lists: a lower-case word two spaces in, which the
# command answers with a help text of its own.
subcommands() {
  local parent_help=$1
  shift
  local name help
  while read -r name; do
    [ "$name" = help ] && continue
    help=$("$corvane" "$@" "$name" --help 2>/dev/null) || continue
    [ "$help" != "$parent_help" ] && printf '%s\n' "$name"
  done < <(printf '%s\n' "$parent_help" | sed -n 's/^  \([a-z][a-z0-9-]*\)\( .*\)\{0,1\}$/\1/p')
}

section() {  # section WORD...: the help of "corvane WORD...", then its subcommands'
  local help
  help=$("$corvane" "$@" --help)
  printf '.SS "corvane %s"\n' "$*"
  printf '%s\n' "$help" | roff_help
  local name
  for name in $(subcommands "$help" "$@"); do section "$@" "$name"; done
}

version=$("$corvane" --version)
top=$("$corvane" --help)
summary=$(printf '%s\n' "$top" | sed -n '1p')

{
  printf '.\\" -*- coding: UTF-8 -*-\n'
  printf '.\\" Made at build time from the output of corvane --help; edit the program, not this page.\n'
  printf '.TH CORVANE 1 "" "%s" "Corvane Programmer"\n' "$version"
  printf '.SH ИМЯ\ncorvane \\- %s\n' "$(printf '%s\n' "$summary" | sed -e 's/\\/\\e/g' -e 's/-/\\-/g')"
  printf '.SH ОБЗОР\n'
  printf '%s\n' "$top" | sed -n -e 's/^Usage: *//p' -e 's/^Использование: *//p' | sed -n 1p | roff_help
  printf '.SH ОПИСАНИЕ\n'
  printf '%s\n' "$top" | roff_help
  printf '.SH КОМАНДЫ\n'
  for name in $(subcommands "$top"); do section "$name"; done
  # Examples: what a technician types most days, each line runnable as it stands.
  cat <<'ROFF'
.SH ПРИМЕРЫ
.TP
.B corvane ports
какие последовательные порты есть и какие устройства за ними;
.TP
.B corvane info app.hex
для какого чипа файл, сколько в нём данных и по каким адресам;
.TP
.B corvane write app.hex \-p 5
записать файл в плату на COM5 (стереть, записать, проверить);
.TP
.B corvane \-p 5 \-b 115200 write app.hex
то же на скорости 115200, параметры до имени команды, как у esptool;
.TP
.B corvane verify app.hex \-p /dev/ttyUSB0
сравнить память платы с файлом, ничего не меняя;
.TP
.B corvane write app.hex \-p 4 \-p 5
записать один файл сразу в две платы;
.TP
.B corvane write app.bin \-\-address 0x08000000 \-p 5 \-\-boot rts\-boot0 \-\-after rts\-boot0 \-\-go
STM32: двоичный файл с начала флеш\-памяти; плата входит в загрузчик и выходит из него
линиями RTS и DTR адаптера, затем программа запускается;
.TP
.B corvane read \-\-target stm32 \-p 5 backup.hex
сохранить флеш\-память STM32 в файл HEX перед записью новой прошивки;
.TP
.B corvane erase \-\-target pic24 \-p 5
стереть память программ PIC24F вне бутлоадера (спрашивает подтверждение);
.TP
.B corvane wifi \-p 5 \-\-interface rsgate \-\-ssid Workshop \-\-key\-file key.txt
настроить сеть Wi\-Fi платы V20; ключ берётся из первой строки файла;
.TP
.B corvane history \-n 5
последние пять работ: файл, порт, чип, итог;
.TP
.B corvane sim pic24
смоделированная плата для пробы: печатает свой порт (например, COM1), с ним работают
команды выше.
ROFF
  cat <<'ROFF'
.SH КОД ЗАВЕРШЕНИЯ
.TP
.B 0
запуск успешен: плата содержит то, что было задано (с несколькими портами \(em на
каждой плате);
.TP
.B 1
запуск не удался: строки в конце вывода говорят, что случилось и что делать;
.TP
.B 2
ошибка в командной строке: ничего не запускалось;
.TP
.B 130
запуск прерван сочетанием Ctrl\-C (128 + номер сигнала: 129 \(em SIGHUP,
143 \(em SIGTERM); последняя строка говорит, что теперь может содержать плата.
.SH ФАЙЛЫ
.TP
.B $XDG_STATE_HOME/corvane\-programmer/history.jsonl
(или
.BR ~/.local/state/corvane\-programmer/history.jsonl )
журнал работ: по строке JSON на каждый запуск записи, проверки, чтения, стирания и
настройки Wi\-Fi из любой из двух программ (файл по пути и SHA\-256, порт, чип, итог,
байты, время и первая ошибка; для Wi\-Fi \(em имя сети, но никогда не ключ); его
показывает
.BR "corvane history" ;
при 10 МиБ переносится в
.BR history.jsonl.1 .
.SH ПОСЛЕДОВАТЕЛЬНЫЕ ПОРТЫ В LINUX
Последовательное устройство принадлежит группе, обычно
.BR dialout ;
чтобы открывать его без прав root, добавьте себя в эту группу и войдите в систему заново:
.PP
.RS
.nf
sudo usermod \-aG dialout $USER
.fi
.RE
.PP
Программа называет порты COM1, COM2, ...: это ссылки в карте портов, в папке
.B $CORVANE_PORTS_DIR
или
.BR ~/.config/corvane\-programmer/ports .
ROFF
  # What to do when a run fails: kept apart from the sections above.
  cat <<'ROFF'
.SH УСТРАНЕНИЕ НЕПОЛАДОК
Первой идёт строка самого запуска, затем строки, которые объясняют её, и последней
строка команды
.BR "Итог: ..." :
что сделано и что теперь может содержать плата.
.SS "Плата не отвечает"
Запуск для PIC24F пишет
.B Ошибка чтения DeviceID
(после двух попыток примерно по секунде), для STM32 \(em
.B Ошибка команды
(примерно через 6 с без ответа на байт синхронизации). Следом \(em кто ответил вместо
платы, если ответил кто\-то (байты ACK/NACK \(em загрузчик STM32, кадры 55 55 ... 04 \(em
бутлоадер PIC24F, текст \(em консоль), и строка, которая начинается с
.BR Проверьте: .
По порядку: к этому ли порту подключена плата (порты и их адаптеры показывает
.BR "corvane ports" );
есть ли у платы питание; в бутлоадере ли микросхема (PIC24F входит в него после сброса, при
MCLR на линии DTR это делает
.BR "\-\-boot dtr\-mclr" ;
STM32 \(em только с BOOT0 в 1, ниже); та ли скорость линии (57600, если плата не требует
другой:
.BR \-b ).
Порт, который не открылся, назван с причиной (нет устройства, нет прав \(em группа
.BR dialout ,
порт занят другой программой).
.SS "BOOT0: режим загрузки STM32"
При сбросе микросхема STM32 читает вывод BOOT0: 0 (обычно) \(em запускается программа из
FLASH, которая протокол загрузчика не понимает; 1 \(em запускается загрузчик из ПЗУ, с
которым и работает команда (у семейства F1 ещё и BOOT1 должен быть в 0). Поставьте BOOT0
в 1 (перемычка или кнопка на плате), сбросьте плату, запустите команду; после записи верните
BOOT0 в 0 и сбросьте плату, чтобы запустилась программа, или дайте
.BR \-\-go .
Если BOOT0 и NRST подключены к RTS и DTR адаптера, всё это делают
.B \-\-boot rts\-boot0 \-\-after rts\-boot0
.RB "(или " dtr\-boot0 ).
Загрузчик, который уже ответил на другой скорости, ответит на новой только после сброса.
.SS "Ошибка проверки"
После строки
.B Ошибка проверки
и строки с адресом идут блок из файла и блок из микросхемы, а последней \(em первое
различие в адресах самой микросхемы, как у avrdude: для PIC24F \(em адрес слова
программной памяти (половина байтового адреса файла HEX) и его 24 бита в файле и в
микросхеме, для STM32 \(em адрес FLASH и байт. Адрес в строке
.B "Ошибка проверки, адрес ..."
для PIC24F считает байты блока от его начала, по одному на байт, и может указывать дальше
слова; искать надо по строке
.BR "Первое различие" .
.SS "QL5 и QL6"
Строка
.B "Возможно, вы пытаетесь загрузить прошивку QL5 на плату с бутлоадером QL6"
(или QL6 на QL5) \(em догадка по одному адресу. У плат Corvane два поколения
бутлоадера PIC24F: QL5 оставляет себе память программ до 0x13FF (программа с 0x1400), QL6
\(em до 0x1FFF (программа с 0x2000), и каждый сохраняет свою область при записи. Первое
различие ровно по адресу 0x1400 \(em то, что встречает прошивка для QL5 на плате с QL6 (там
код бутлоадера), ровно по 0x2000 \(em прошивка для QL6 на плате с QL5. Ту же строку
получает и стёртая или не записанная плата (в строке первого различия \(em
.BR "в микросхеме 0xffffff" ):
запишите файл. Иначе узнайте, какой
бутлоадер у платы (наклейка, документация), и возьмите прошивку для него: где начинается
файл, показывает
.B corvane info
(0x001400 \(em прошивка для QL5, 0x002000 \(em для QL6).
.SS "Файл для другого чипа"
Если конфигурационные слова файла PIC24F стоят там, где их хранят другие чипы, а не
найденный на плате,
.B write
и
.B verify
отказываются от файла до стирания и называют оба чипа. Проверьте, та ли это плата и тот
ли файл;
.B \-\-force
записывает (или сравнивает) его всё равно, как
.B \-F
у avrdude.
ROFF
} >"$out.tmp"
mv "$out.tmp" "$out"
