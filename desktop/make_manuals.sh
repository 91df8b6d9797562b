#!/usr/bin/env bash
# make_manuals.sh OUT KIVO ZIVARARO VERSION: the manual pages kivo.1 and ZivaRaro.1 and the bash
# completions kivo and ZivaRaro, written into OUT from the programs' own help, so that they say
# what the programs built beside them say.
set -euo pipefail
out=$1 kivo=$2 player=$3 version=$4
mkdir -p "$out"

# Help text as roff in no-fill mode: backslashes doubled, tabs expanded, a leading point or
# apostrophe kept from being a request, the program's path shown as its name.
roff_text() {
  expand | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e "s#$kivo#kivo#g"
}

{
  echo ".TH KIVO 1 \"\" \"kivo $version\" \"User Commands\""
  echo ".SH NAME"
  echo "kivo \\- inspect, decode, encode and benchmark Kivo movies"
  echo ".SH SYNOPSIS"
  echo ".B kivo"
  echo ".I SUBCOMMAND"
  echo "[\\fIOPTIONS\\fR]"
  echo ".SH DESCRIPTION"
  echo ".nf"
  "$kivo" --help | roff_text
  echo ".fi"
  echo ".SH SUBCOMMANDS"
  for sub in $("$kivo" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z0-9-]*\) .*/\1/p'); do
    echo ".SS $sub"
    echo ".nf"
    "$kivo" "$sub" --help | roff_text
    echo ".fi"
  done
  echo ".SH SEE ALSO"
  echo ".BR ZivaRaro (1)"
} > "$out/kivo.1"

# The player has no --help: its help box, sent to standard error, is the text.
help_box=$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KIVO_MESSAGES=stderr "$player" 2>&1 >/dev/null || true)
case "$help_box" in
  *SYNTAX:*) ;;
  *) echo "make_manuals.sh: $player showed no help box" >&2; exit 1 ;;
esac
{
  echo ".TH ZIVARARO 1 \"\" \"ZivaRaro $version\" \"User Commands\""
  echo ".SH NAME"
  echo "ZivaRaro \\- play Kivo movies"
  echo ".SH SYNOPSIS"
  echo ".B ZivaRaro"
  echo ".I MOVIE"
  echo "\\&...  [\\fI/SWITCHES\\fR]"
  echo ".SH DESCRIPTION"
  echo "Plays Kivo movies (.kvo) in a window or full screen, with their sound."
  echo "A name without an extension gets .kvo; a path a file manager hands over is taken whole."
  echo ".SH SWITCHES"
  echo ".nf"
  printf '%s\n' "$help_box" | sed '1s/^[^:]*: //' | roff_text
  echo ".fi"
  echo ".SH SEE ALSO"
  echo ".BR kivo (1)"
} > "$out/ZivaRaro.1"

# Completion: the subcommands, then each one's options, and movie files.
{
  echo "# bash completion for kivo, made from its help"
  echo "_kivo() {"
  echo "  local cur=\${COMP_WORDS[COMP_CWORD]} sub=\${COMP_WORDS[1]:-}"
  echo "  if [ \"\$COMP_CWORD\" -eq 1 ]; then"
  subs=$("$kivo" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z0-9-]*\) .*/\1/p' | tr '\n' ' ')
  echo "    COMPREPLY=(\$(compgen -W \"${subs% } --help\" -- \"\$cur\"))"
  echo "    return"
  echo "  fi"
  echo "  local options="
  echo "  case \$sub in"
  for sub in $subs; do
    opts=$("$kivo" "$sub" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u | tr '\n' ' ')
    echo "    $sub) options=\"${opts% }\" ;;"
  done
  echo "  esac"
  echo "  if [[ \$cur == -* ]]; then"
  echo "    COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\"))"
  echo "  else"
  echo "    compopt -o filenames 2>/dev/null"
  echo "    COMPREPLY=(\$(compgen -f -- \"\$cur\"))"
  echo "  fi"
  echo "}"
  echo "complete -F _kivo kivo"
} > "$out/kivo.bash"
{
  echo "# bash completion for ZivaRaro: movies and folders"
  echo "complete -o plusdirs -f -X '!*.@(kvo|KVO)' ZivaRaro"
} > "$out/ZivaRaro.bash"
