#!/usr/bin/env bash
# The texts a user reads name this system's own things. Greps every string
# of the built program (the literal texts, kept as UTF-16, and the UTF-8
# ones, translatable texts among them) for another platform's product and
# service names; first on a planted file, so a scan that finds nothing
# because it reads nothing fails too.
#   own-words-check.sh PROGRAM [MODULE...]
# The modules the program loads on first use carry texts of their own.
set -euo pipefail

program=$1
names='iCloud|Keychain|Finder|macOS|Mac OS|OS X|Macintosh|Mac|Safari|Touch ID|Face ID|iPhone|iPad|CloudKit|EventKit|AppKit|Spotlight|Siri|Apple'

# Whole words as prose has them, between blanks and punctuation:
# QTextBoundaryFinder and BlinkMacSystemFont are no names, nor are bytes of
# compressed resources that happen to spell one ("{Mac", "Mac%A$!"). Runs of
# six characters or more.
scan() {
  { strings -a -n 6 -e l "$1"; strings -a -n 6 "$1"; } |
    grep -E "(^|[][[:space:]\"'(“‘/])($names)([][[:space:].,:;!?\"')’”/]|\$)" | sort -u || true
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\0\0' >"$work/planted"
printf 'On This Mac' | iconv -f UTF-8 -t UTF-16LE >>"$work/planted"
printf '\0\0QTextBoundaryFinder\0' >>"$work/planted"
planted=$(scan "$work/planted")
if [[ $planted != "On This Mac" ]]; then
  echo "own-words-check: the scan missed a planted UTF-16 text (found: ${planted:-nothing})" >&2
  exit 1
fi

# Without the debug information: it is compressed, and its bytes spell a
# name by chance ("Mac\t>7"). The texts are in the program's data.
for file in "$@"; do
  scanned=$file
  if objcopy --strip-debug "$file" "$work/scanned" 2>/dev/null; then scanned=$work/scanned; fi
  found=$(scan "$scanned")
  if [[ -n $found ]]; then
    echo "own-words-check: $(basename "$file") names another platform's things:" >&2
    printf '  %s\n' "$found" >&2
    exit 1
  fi
  echo "own-words-check: no other platform's names in $(basename "$file")"
done
