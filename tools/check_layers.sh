#!/usr/bin/env bash
# Checks the C++ tree's layering (docs/architecture.md): every quoted include of src/ and config/
# names a module its own module may use, and no platform header or platform #if appears outside
# the platform's files (a "linux" folder, or a name ending in _linux or _posix).
# Prints one line per violation; exits 1 when there is any.
set -uo pipefail
cd "$(dirname "$0")/.."

# The modules each module may include, itself included.
allowed() {
  case "$1" in
    common) echo "common" ;;
    host) echo "common host" ;;
    host/linux) echo "common host host/linux" ;;
    config) echo "common host config" ;;
    commands/history) echo "common host commands/history" ;;
    commands/shell) echo "common host commands/shell" ;;
    sidecar) echo "common host sidecar" ;;
    updater) echo "common host updater" ;;
    lib) echo "common host config commands/history commands/shell sidecar updater lib" ;;
    main) echo "lib" ;;
  esac
}

# The module of a source file, and whether it is a test beside its module.
module_of_file() {
  case "$1" in
    src/main.cpp) echo main ;;
    src/host/linux/*) echo host/linux ;;
    src/commands/*) echo "$1" | cut -d/ -f2-3 ;;
    src/*) echo "$1" | cut -d/ -f2 ;;
    config/*) echo config ;;
  esac
}

# The module of an include path; "support" for the tests' helpers, "local" for a header beside the file.
module_of_include() {
  case "$1" in
    host/linux/*) echo host/linux ;;
    commands/*/*) echo "$1" | cut -d/ -f1-2 ;;
    support/*) echo support ;;
    */*) echo "$1" | cut -d/ -f1 ;;
    *) echo local ;;
  esac
}

# The OCR engine's folders, lowest first: each may include its own and the ones before it; the
# engine's top folder and its tests may include them all.
sidecar_folders="support download state provisioning server"
sidecar_rank() {  # <folder or "top">: its place in the order
  local rank=0 folder
  for folder in $sidecar_folders top; do
    [ "$folder" = "$1" ] && { echo "$rank"; return; }
    rank=$((rank + 1))
  done
}
sidecar_folder_of() {  # <path below src/sidecar or below sidecar/ of an include>
  case "$1" in
    tests/*) echo top ;;
    */*) echo "${1%%/*}" ;;
    *) echo top ;;
  esac
}

is_platform_file() {
  [[ "$1" == */linux/* || "$1" =~ _(linux|posix)(_test)?\.(cpp|hpp)$ ]]
}

platform_headers='^#include <(unistd\.h|fcntl\.h|poll\.h|signal\.h|spawn\.h|pthread\.h|dirent\.h|dlfcn\.h|termios\.h|netdb\.h|arpa/|netinet/|sys/|gtk/|gdk/|gio/|glib|webkit2/|JavaScriptCore/|libsoup/|windows\.h|winsock)'
platform_conditions='^#(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__GNUC__)'

violations=0
report() {
  echo "$1"
  violations=$((violations + 1))
}

while IFS= read -r file; do
  if ! is_platform_file "$file"; then
    while IFS= read -r hit; do
      report "$file:${hit%%:*}: platform code outside the platform's files: ${hit#*:}"
    done < <(grep -nE "$platform_headers|$platform_conditions" "$file")
  fi

  module=$(module_of_file "$file")
  [ -n "$module" ] || continue
  is_test=false
  [[ "$file" == */tests/* ]] && is_test=true
  read -r -a permitted <<<"$(allowed "$module")"
  while IFS= read -r line; do
    number=${line%%:*}
    include=$(sed -nE 's/^#include "([^"]+)".*/\1/p' <<<"${line#*:}")
    target=$(module_of_include "$include")
    ok=false
    case "$target" in
      local) ok=true ;;
      support) $is_test && ok=true ;;
      *) for m in "${permitted[@]}"; do [ "$m" = "$target" ] && ok=true; done ;;
    esac
    $ok || report "$file:$number: $module may not include \"$include\" ($target)"
    if $ok && [ "$module" = sidecar ] && [ "$target" = sidecar ]; then
      from=$(sidecar_folder_of "${file#src/sidecar/}")
      to=$(sidecar_folder_of "${include#sidecar/}")
      if [ "$(sidecar_rank "$to")" -gt "$(sidecar_rank "$from")" ]; then
        report "$file:$number: sidecar/$from may not include \"$include\" (sidecar/$to)"
      fi
    fi
  done < <(grep -nE '^#include "' "$file")
done < <(git ls-files '*.cpp' '*.hpp' | grep -E '^(src|config|tests|tools|bench)/')

if [ "$violations" -ne 0 ]; then
  echo "layers: $violations violation(s)"
  exit 1
fi
echo "layers: ok"
