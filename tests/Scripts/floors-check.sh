#!/usr/bin/env bash
# The floor check (scripts/floors) on small planted trees, then on this one.
#   floors-check.sh SOURCE_ROOT
# Each case builds a tree of two libraries from a list of files, runs the
# check and compares its exit status and the faults it names.
set -euo pipefail

root=$(cd "$1" && pwd)
check=$root/scripts/floors
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree where every include points down: the core's Low and High, the app's
# Views and its main.cpp, each library with a folder of the same name (Look),
# and a bare include of a header that sits in another folder.
plant() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/docs" "$dir/Core/Low" "$dir/Core/Look" "$dir/Core/High" "$dir/App/Look" "$dir/App/Views"
  cat >"$dir/docs/floors.txt" <<'EOF'
# lowest first
Core/Low
Core/Look
Core/High   # trailing comment
App/Look
App/Views
App
EOF
  printf '#pragma once\n' >"$dir/Core/Low/Base.h"
  printf '#include "Low/Base.h"\n#include <QString>\n' >"$dir/Core/Look/Theme.h"
  printf '#include "High/Store.h"\n\n#include "Look/Theme.h"\n#include "Low/Base.h"\n#include "generated.h"\n' >"$dir/Core/High/Store.cpp"
  printf '#pragma once\n' >"$dir/Core/High/Store.h"
  printf '#pragma once\n' >"$dir/Core/High/Bare.h"
  # "Look/Theme.h" exists only in the core: the app's Look includes it from below.
  printf '#include "Look/Theme.h"\n#include "High/Store.h"\n' >"$dir/App/Look/Palette.cpp"
  printf '#pragma once\n' >"$dir/App/Look/Palette.h"
  printf '#include "Look/Palette.h"\n#include "Bare.h"\n' >"$dir/App/Views/List.cpp"
  printf '#include "Views/List.h"\n' >"$dir/App/main.cpp"
  printf '#pragma once\n' >"$dir/App/Views/List.h"
  printf 'not a source\n' >"$dir/App/Look/icon.svg"
}

# expect NAME STATUS 'FAULT LINES' [SETUP COMMANDS...]: plants a tree, runs
# the setup in it, then the check; the faults are the lines the check printed
# but its closing "floors: " summary, in order.
expect() {
  local name=$1 status=$2 faults=$3
  shift 3
  local dir=$work/$name
  plant "$dir"
  (cd "$dir" && eval "$*")
  local out rc=0
  out=$("$check" "$dir" 2>&1) || rc=$?
  local got
  got=$(grep -v '^floors: ' <<<"$out" || true)
  if [[ $rc -ne $status || $got != "$faults" ]]; then
    echo "FAIL $name: exit $rc (wanted $status)"
    echo "  printed:"
    sed 's/^/    /' <<<"$out"
    echo "  wanted:"
    sed 's/^/    /' <<<"$faults"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect clean 0 ''

expect upward-in-core 1 'Core/Low/Base.h:2: includes "High/Store.h" from Core/High, a floor above Core/Low' \
  'printf "#include \"High/Store.h\"\n" >>Core/Low/Base.h'

expect upward-in-app 1 'App/Look/Palette.cpp:3: includes "Views/List.h" from App/Views, a floor above App/Look' \
  'printf "#include \"Views/List.h\"\n" >>App/Look/Palette.cpp'

# The core cannot see the app's headers when it builds, but the check must.
expect core-into-app 1 'Core/High/Store.cpp:6: includes "Views/List.h" from App/Views, a floor above Core/High' \
  'printf "#include \"Views/List.h\"\n" >>Core/High/Store.cpp'

# The files at the top of a library are its own floor.
expect into-top-files 1 'App/Views/List.h:2: includes "Config.h" from App, a floor above App/Views' \
  'printf "#pragma once\n" >App/Config.h && printf "#include \"Config.h\"\n" >>App/Views/List.h'

expect bare-name-upward 1 'Core/Look/Theme.h:3: includes "Bare.h" from Core/High, a floor above Core/Look' \
  'printf "#include \"Bare.h\"\n" >>Core/Look/Theme.h'

# Spaces inside the directive still count as an include.
expect spaced-directive 1 'Core/Low/Base.h:2: includes "Look/Theme.h" from Core/Look, a floor above Core/Low' \
  'printf "  #  include \"Look/Theme.h\"\n" >>Core/Low/Base.h'

expect every-fault-is-named 1 'Core/Low/Base.h:2: includes "High/Store.h" from Core/High, a floor above Core/Low
Core/Low/Base.h:3: includes "Look/Theme.h" from Core/Look, a floor above Core/Low' \
  'printf "#include \"High/Store.h\"\n#include \"Look/Theme.h\"\n" >>Core/Low/Base.h'

expect unlisted-folder 1 'Core/Sync: not in docs/floors.txt (add it on the floor it belongs to)' \
  'mkdir Core/Sync && printf "#pragma once\n" >Core/Sync/Sync.h'

expect listed-but-missing 1 'docs/floors.txt: Core/Gone has no files' \
  'sed -i "s|^Core/High.*|Core/High\nCore/Gone|" docs/floors.txt'

expect listed-twice 1 'docs/floors.txt: Core/Low is listed twice' \
  'printf "Core/Low\n" >>docs/floors.txt'

# A folder of resources only needs no line.
expect resources-only 0 '' 'mkdir Core/Sounds && printf "x" >Core/Sounds/a.wav'

# The real tree: every include of WenkCore/ and WenkHalvira/ points down.
if out=$("$check" "$root" 2>&1); then
  echo "ok   this-tree"
else
  echo "FAIL this-tree:"
  sed 's/^/    /' <<<"$out"
  failures=$((failures + 1))
fi

((failures == 0))
