#!/usr/bin/env bash
# The packaging step's marking reaches the built program: an unmarked program reads "???", a copy
# marked as a Debian package reads "DEB", and an unknown kind is refused without touching it.
#   package_kind_marker_test.sh <probe program> <mark_package_kind.sh>
set -euo pipefail
probe=$1 mark=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$probe" "$dir/program"
[ "$("$dir/program")" = "???" ] || { echo "unmarked program reads $("$dir/program")"; exit 1; }
if "$mark" "$dir/program" XYZ 2>/dev/null; then echo "an unknown kind was accepted"; exit 1; fi
cmp -s "$probe" "$dir/program" || { echo "a refused marking changed the program"; exit 1; }
"$mark" "$dir/program" DEB
[ "$("$dir/program")" = "DEB" ] || { echo "marked program reads $("$dir/program")"; exit 1; }
echo "package kind marker: ok"
