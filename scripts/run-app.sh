#!/usr/bin/env bash
# Builds Vellumorix and opens its window. Without a display it runs under a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb." >&2
  exec xvfb-run -a -s "-screen 0 1400x1000x24" build/vellumorix "$@"
fi
exec build/vellumorix "$@"
