#!/usr/bin/env bash
# The manual pages against the programs: every command and option a
# program's --help prints has its place in its page, and groff reads every
# page without a warning.
#   man_pages_test.sh MAN_DIR TVRTOOL [PLAYER...]
# MAN_DIR holds the configured pages (tvrtool.1, <player>.1). A player is
# checked against its --help once it has one; until then its page stands as
# written.
set -euo pipefail
man_dir=$1
tvrtool=$2
shift 2

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The page as plain words: troff's hyphens and font changes taken out.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' "$1"; }

# Every option word of the help (--name or -x, standing on its own or after
# "[" or "|") must be a word of the page.
check_options() {
  local page=$1 help=$2 text option
  text=$(page_text "$page")
  while read -r option; do
    [ -n "$option" ] || continue
    if ! grep -qE -- "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|$)" <<<"$text"; then
      fail "$(basename "$page"): $option, in --help, is not in the page"
    fi
  done < <(grep -oE '(^|[][[:space:]|])--?[A-Za-z][A-Za-z0-9-]*' <<<"$help" | sed -E 's/^[][[:space:]|]+//' | sort -u)
}

for page in "$man_dir"/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1 || true)
  [ -z "$warnings" ] || fail "$(basename "$page"): groff says: $warnings"
done

help=$("$tvrtool" --help)
commands=$(sed -nE 's/^  tvrtool ([a-z][a-z0-9-]*).*$/\1/p' <<<"$help")
[ -n "$commands" ] || fail "tvrtool --help lists no commands"
tvrtool_text=$(page_text "$man_dir/tvrtool.1")
for command in $commands; do
  # Each command has a subsection of its own, headed by its name.
  if ! grep -qE "^\.SS \"?${command}( |\"|$)" <<<"$tvrtool_text"; then
    fail "tvrtool.1: command $command, in --help, has no .SS of its own"
  fi
done
check_options "$man_dir/tvrtool.1" "$help"

for player in "$@"; do
  name=$(basename "$player")
  [ -f "$man_dir/$name.1" ] || fail "no page for $name"
  # Off screen, and bounded: a player that does not know --help would take it
  # for a recording and wait for its error box to be closed.
  if player_help=$(QT_QPA_PLATFORM=offscreen timeout 5 "$player" --help 2>&1) && [ -n "$player_help" ]; then
    check_options "$man_dir/$name.1" "$player_help"
  else
    echo "note: $name has no --help yet; its page is checked by groff only"
  fi
done

if ((failed)); then exit 1; fi
echo "manual pages: every command and option of --help is in them"
