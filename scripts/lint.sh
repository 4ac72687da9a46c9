#!/usr/bin/env bash
# Static checks of the C++ tree: formatting (.clang-format), the layering of the include graph
# (tools/check_layers.sh) and clang-tidy (.clang-tidy) over the program's own sources, with the
# compile database of the given build folder (default build/). Ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
strip() { sed -e 's/\x1b\[[0-9;]*m//g'; }

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' | grep -E '^(src|config|tests|tools|bench)/')
if clang-format --dry-run -Werror "${files[@]}"; then format=ok; else format=failed; fi

if tools/check_layers.sh; then layers=ok; else layers=failed; fi

# Tests and benchmarks stay out: they are many and heavy to parse, and their faults show as
# failing tests.
tidy_log=$(mktemp)
if run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$(pwd)/(src|config|tools)/((?!tests/).)*$" >"$tidy_log" 2>&1; then
  tidy=ok
else
  tidy=failed
  strip <"$tidy_log" | grep -vE '^(clang-tidy|Running clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed|Use -header-filter)'
fi
rm -f "$tidy_log"

echo "lint (C++): format ${format}, layers ${layers}, clang-tidy ${tidy}"
[ "$format" = ok ] && [ "$layers" = ok ] && [ "$tidy" = ok ]
