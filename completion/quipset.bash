# bash completion for quillex, dawnlit and quipset. Installed under each
# program's name, so bash-completion loads it for whichever is typed first.

# Adds to COMPREPLY the directories and files that start with $2: with $1
# "tag" only Quipset files (.TAG, any case), "stem" those and the names of
# the ones ending in .TAG without it (dawnlit appends .TAG), "source" every
# file but Quipset files, "any" every file.
_quipset_files() {
  local kind=$1 cur=$2 name lower
  local -a names
  mapfile -t names < <(compgen -f -- "$cur")
  for name in "${names[@]}"; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    lower=${name,,}
    case $kind in
      tag | stem) [[ $lower == *.tag ]] || continue ;;
      source) [[ $lower == *.tag ]] && continue ;;
    esac
    COMPREPLY+=("$name")
    [[ $kind == stem && $name == *.TAG ]] && COMPREPLY+=("${name%.TAG}")
  done
  # Quoting and the slash after a directory; only inside a completion.
  compopt -o filenames 2>/dev/null
  return 0
}

# Adds the words of $1 that start with $2.
_quipset_words() {
  local -a words
  mapfile -t words < <(compgen -W "$1" -- "$2")
  COMPREPLY+=("${words[@]}")
}

_quillex() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  ((COMP_CWORD == 1)) || return 0
  if [[ $cur == -* ]]; then
    _quipset_words "--help --version" "$cur"
  else
    _quipset_files source "$cur"
  fi
}

_dawnlit() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      if [[ $cur == -* ]]; then
        _quipset_words "--help --version" "$cur"
      else
        _quipset_files stem "$cur"
      fi
      ;;
    2) [[ ${COMP_WORDS[1]} == --* ]] || _quipset_words "c r" "$cur" ;;
  esac
  return 0
}

_quipset_commands="verify list show extract import shot check pick grep add remove merge dedupe edit textconv merge-driver help"

_quipset() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" i word
  local -i arguments=0
  COMPREPLY=()
  # The command is the first word that is not an option; count the
  # arguments after it that are not options either.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $command ]]; then
      [[ $word == -* ]] || command=$word
    elif [[ $word != -* ]]; then
      case ${COMP_WORDS[i - 1]} in
        --author | --from | --max-lines | --max-chars | --min-chars | -o) ;;  # the option's value
        *) ((arguments++)) ;;
      esac
    fi
  done
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _quipset_words "--raw --help --version" "$cur"
    else
      _quipset_words "$_quipset_commands" "$cur"
    fi
    return 0
  fi
  case $prev in
    --author | --max-lines | --max-chars | --min-chars) return 0 ;;
    --from)
      _quipset_words "utf-8 cp437 windows-1252 iso-8859-1 iso-8859-15" "$cur"
      return 0
      ;;
    -o)
      # The file import or extract writes: a source, never a Quipset file;
      # the collection merge writes.
      [[ $command == import || $command == extract ]] && _quipset_files source "$cur"
      [[ $command == merge ]] && _quipset_files tag "$cur"
      return 0
      ;;
  esac
  local options="--help"
  case $command in
    extract) options+=" --fortune --utf8 -o" ;;
    import) options+=" --fortune --lines --author --keep-long --from -o" ;;
    pick) options+=" --no-author --max-lines --max-chars --min-chars --equal --list --daily" ;;
    grep) options+=" -i -v -c -l -w -x" ;;
    add) options+=" --force --from --from-mail --dry-run --author" ;;
    merge) options+=" -o --author" ;;
    merge-driver) options+=" --author" ;;
  esac
  if [[ $cur == -* ]]; then
    _quipset_words "$options" "$cur"
    return 0
  fi
  case $command in
    verify) _quipset_files tag "$cur" ;;
    list | extract) ((arguments == 0)) && _quipset_files tag "$cur" ;;
    show) ((arguments == 0)) && _quipset_files tag "$cur" ;;
    pick)
      # Collections, and after the first the method too.
      _quipset_files tag "$cur"
      ((arguments > 0)) && _quipset_words "c r" "$cur"
      ;;
    grep) ((arguments > 0)) && _quipset_files tag "$cur" ;;
    add | remove | dedupe | edit | textconv) ((arguments == 0)) && _quipset_files tag "$cur" ;;
    merge-driver) _quipset_files tag "$cur" ;;
    merge) _quipset_files tag "$cur" ;;
    import | check) _quipset_files source "$cur" ;;
    shot) ((arguments == 0)) && _quipset_files any "$cur" ;;
    help) ((arguments == 0)) && _quipset_words "$_quipset_commands" "$cur" ;;
  esac
  return 0
}

complete -F _quillex quillex
complete -F _dawnlit dawnlit
complete -F _quipset quipset
