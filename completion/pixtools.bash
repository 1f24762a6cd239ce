# SPDX-License-Identifier: MIT
# Bash completion of the pixtools. The same file is installed under each
# tool's name in share/bash-completion/completions/; sourcing it registers
# every tool of the tables below.
#
# Candidates: directories and names ending in .bmp (any case) where a file
# name can stand, as many as the tool takes, then directories alone where
# the tool puts its results into a folder named last; the options of the
# tool when the
# word begins with '-' (pixweld's direction always first, after any long
# options); --quiet, the "--" that ends the options and the tool's own long
# options when it begins with "--" (pixweld's --columns= in the direction's
# place); --help and --version as the only argument. After a "--" every
# word is a file name; after pixweld's --columns=, every word but --quiet
# and pixweld's own long options.

# Each tool's options (pixweld's direction aside) and the most file names it
# takes (0: any number).
declare -gA _pixtools_options=([pixpeek]="-a -h -p --verbose --json"
  [pixtrim]="-x= -y= --tiles= --rle --replace --sync"
  [pixweld]="--rle --bits=1 --bits=4 --bits=8 --bits=24 --opaque --replace --sync"
  [pixslim]="--rle --bits=1 --bits=4 --bits=8 --bits=24 --opaque --replace --sync")
declare -gA _pixtools_max_files=([pixpeek]=0 [pixtrim]=2 [pixweld]=0
  [pixslim]=2)
# The tools whose last name may be a folder of results, after any number of
# sources.
declare -gA _pixtools_folders=([pixtrim]=1 [pixslim]=1)

# Adds the directories and .bmp files that begin with $1 to COMPREPLY.
_pixtools_files() {
  local entry
  # Read line by line, so that a name with spaces stays one candidate; a
  # directory whose name ends in .bmp comes once, as a directory.
  while IFS= read -r entry; do
    [[ -n $entry ]] && COMPREPLY+=("$entry")
  done < <(compgen -d -- "$1")
  while IFS= read -r entry; do
    [[ -n $entry && ! -d $entry ]] && COMPREPLY+=("$entry")
  done < <(compgen -f -X '!*.[bB][mM][pP]' -- "$1")
  # Quote the names as file names and add '/' to directories.
  compopt -o filenames 2>/dev/null
  return 0
}

# Adds the file names for a word $3 after $1 names of a tool that takes at
# most $2: directories and .bmp files, then directories alone where the
# tool $4 takes a folder of results last.
_pixtools_names() {
  if (($1 < $2)); then
    _pixtools_files "$3"
  elif [[ -n ${_pixtools_folders[$4]-} ]]; then
    local entry
    while IFS= read -r entry; do
      [[ -n $entry ]] && COMPREPLY+=("$entry")
    done < <(compgen -d -- "$3")
    compopt -o filenames 2>/dev/null
  fi
  return 0
}

# Bash replaces only the part of the word after its last '=': drop what
# comes before it from the candidates of a word $1 that holds one.
_pixtools_trim() {
  [[ $1 == *=* && $COMP_WORDBREAKS == *=* ]] || return 0
  local head=${1%"${1##*=}"} i
  for i in "${!COMPREPLY[@]}"; do
    COMPREPLY[i]=${COMPREPLY[i]#"$head"}
  done
  return 0
}

# The completion function: reads COMP_WORDS and COMP_CWORD, fills COMPREPLY.
_pixtools() {
  COMPREPLY=()
  local tool=${COMP_WORDS[0]##*/}
  # With '=' among the word breaks (bash's default), "-x=10" arrives as the
  # words "-x", "=", "10": join them again as the tool will see them.
  local -a words=()
  local cword=0 i
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    if ((i > 1)) && [[ $COMP_WORDBREAKS == *=* ]] &&
      [[ ${COMP_WORDS[i]} == "=" || ${COMP_WORDS[i - 1]} == "=" ]]; then
      words[${#words[@]} - 1]+=${COMP_WORDS[i]}
    else
      words+=("${COMP_WORDS[i]}")
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  local cur=${words[cword]}

  [[ -n ${_pixtools_max_files[$tool]-} ]] || return 0
  local options=${_pixtools_options[$tool]-}
  local max_files=${_pixtools_max_files[$tool]}
  ((max_files == 0)) && max_files=${#words[@]}

  # --help or --version stands alone.
  if ((cword > 1)) && [[ ${words[1]} == --help || ${words[1]} == --version ]]; then
    return 0
  fi
  # The words that are file names, other than the one being completed: after
  # a "--" every word, before it a lone "-" (a standard stream) and those that
  # do not begin with '-' (the tools take such a word for an option);
  # pixweld's direction is the first word that is no long option, or its
  # --columns=.
  local files=0 ended=0 first=0
  for ((i = 1; i < ${#words[@]}; i++)); do
    if ((!ended)) && ((i < cword)) && [[ ${words[i]} == -- ]]; then
      ended=1
    elif ((ended)) || [[ ${words[i]} != -* || ${words[i]} == - ]]; then
      ((i != cword)) && files=$((files + 1))
    fi
    if ((first == 0)) && { [[ ${words[i]} != --?* ||
      ${words[i]} == --columns=* ]] || ((i == cword)); }; then
      first=$i
    fi
  done
  # pixweld's --columns= stands for the direction: every later word is a
  # file name, but for the long options taken wherever they stand.
  local grid=0
  if [[ $tool == pixweld ]] && ((first > 0 && cword > first)) &&
    [[ ${words[first]} == --columns=* ]]; then
    grid=1
  fi
  if ((ended)) || { ((grid)) && [[ $cur != --* ]]; }; then
    _pixtools_names "$files" "$max_files" "$cur" "$tool"
    _pixtools_trim "$cur"
    return 0
  fi
  # Long options: --quiet anywhere, the "--" after pixweld's direction
  # (after its --columns= a "--" is a name).
  local long="--quiet --" option
  [[ $tool == pixweld ]] && ((cword <= first)) && long="--quiet --columns="
  ((grid)) && long="--quiet"
  # The tool's own long options.
  for option in $options; do
    [[ $option == --* ]] && long+=" $option"
  done
  ((cword == 1)) && long+=" --help --version"
  if [[ $cur == --* ]]; then
    COMPREPLY=($(compgen -W "$long" -- "$cur"))
    # A long option's value is offered where the tool has a few (--bits=N),
    # else it is the user's to type.
    [[ $cur == --*=* && " ${COMPREPLY[*]} " == *"= "* ]] && COMPREPLY=()
    # A long option that takes a value is followed by it, not by a space.
    [[ ${COMPREPLY[*]} == *= || ${COMPREPLY[*]} == *=\ * ]] &&
      compopt -o nospace 2>/dev/null
    _pixtools_trim "$cur"
    return 0
  fi

  if [[ $tool == pixweld ]]; then
    # The direction comes first, and only there.
    if ((cword == first)); then
      local directions="-u -d -r -l"
      ((cword == 1)) && directions+=" --help --version"
      COMPREPLY=($(compgen -W "$directions" -- "$cur"))
      return 0
    fi
    ((files < max_files)) && [[ $cur != -* ]] && _pixtools_files "$cur"
    _pixtools_trim "$cur"
    return 0
  fi

  if [[ $cur == -* ]]; then
    # A range option is followed by its numbers, not by a space.
    [[ $cur == -[xyXY]=* ]] && return 0
    ((cword == 1)) && options+=" --help --version"
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ " ${COMPREPLY[*]} " == *"= "* ]] && compopt -o nospace 2>/dev/null
    return 0
  fi
  _pixtools_names "$files" "$max_files" "$cur" "$tool"
  _pixtools_trim "$cur"
  return 0
}

complete -F _pixtools "${!_pixtools_max_files[@]}"
