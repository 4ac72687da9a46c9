#!/usr/bin/env bash
# Builds the program and packs it as a Debian package: build/vellumorix_<version>_<arch>.deb.
# Arguments go to CMake's configuration, as a release build's updater settings do:
#   scripts/package.sh -DVX_UPDATER_ENDPOINT_HOST=updates.example.org -DVX_UPDATER_PUBKEY=<key>
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)" --target vellumorix
(cd build && cpack --config CPackConfig.cmake)
