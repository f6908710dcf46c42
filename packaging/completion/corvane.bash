# bash completion for corvane. Subcommands and options are read from the
# installed command's own --help, so the completion follows the program.
# Uses nothing of the bash-completion package, so it also runs in zsh under
# bashcompinit.

# The subcommands and the options of "corvane WORD...".
_corvane_help() {
  NO_COLOR=1 corvane "$@" --help 2>/dev/null
}
_corvane_subcommands() {
  _corvane_help "$@" | sed -n 's/^  \([a-z][a-z0-9-]*\)\( .*\)\{0,1\}$/\1/p'
}
_corvane_options() {
  _corvane_help "$@" | sed -n 's/^ \{1,\}\(-[^ ]*\).*/\1/p' | tr ',' '\n'
}

# Ports: the COM names of the port map and the serial devices present.
_corvane_ports() {
  local dir=${CORVANE_PORTS_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/corvane-programmer/ports}
  local f
  for f in "$dir"/COM* /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$f" ] || continue
    case $f in "$dir"/*) printf '%s\n' "${f##*/}" ;; *) printf '%s\n' "$f" ;; esac
  done
}

_corvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The subcommand path typed so far (e.g. "sim stm32"); option values are
  # skipped because they are not subcommands of the path.
  local path=() i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == -* ]] && continue
    if _corvane_subcommands "${path[@]}" | grep -qxF -- "$word"; then path+=("$word"); fi
  done

  case $prev in
    -p | --port)
      # Several ports may be given as one list: COM4,COM5
      local before=""
      [[ $cur == *,* ]] && before=${cur%,*},
      COMPREPLY=($(compgen -P "$before" -W "$(_corvane_ports)" -- "${cur##*,}"))
      return
      ;;
    --interface)
      COMPREPLY=($(compgen -W "rsgate pppos" -- "$cur"))
      return
      ;;
    --target)
      COMPREPLY=($(compgen -W "pic24 stm32" -- "$cur"))
      return
      ;;
    --boot | --after)
      COMPREPLY=($(compgen -W "rts-boot0 dtr-boot0 dtr-mclr" -- "$cur"))
      return
      ;;
    --address | --go-address) return ;;
    --key-file | --image | --file) return ;;  # files: the default completion
  esac

  if [[ $cur == -* ]]; then
    # Before the command: its options may stand there too (those of write).
    local more=
    [ ${#path[@]} -eq 0 ] && more=$(_corvane_options write)
    COMPREPLY=($(compgen -W "$(_corvane_options "${path[@]}") $more" -- "$cur"))
    return
  fi
  local subcommands
  subcommands=$(_corvane_subcommands "${path[@]}")
  [ -n "$subcommands" ] && COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
  # Otherwise (a firmware file): the default completion offers files.
}
complete -o bashdefault -o default -F _corvane corvane
