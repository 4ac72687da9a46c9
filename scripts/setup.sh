#!/usr/bin/env bash
# Installs what building, running and testing Vellumorix need, skipping what is already there:
# Debian packages, then the front end's npm packages from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git ca-certificates tar curl clang-format clang-tidy
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev libasio-dev libbrotli-dev libsodium-dev
  libssl-dev
  dpkg-dev file desktop-file-utils
  xvfb xauth webkit2gtk-driver chromium
  python3 python3-opencv python3-numpy python3-pil python3-pytest python3-torch fonts-liberation fonts-noto-cjk
  python3-venv libreoffice-impress
)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "Node.js 20.19 or newer is needed to build the front end (found: $(node --version 2>/dev/null || echo none))." >&2
  exit 1
fi

# npm ci when node_modules is missing or older than the lock file.
if [ ! -f frontend/node_modules/.package-lock.json ] || [ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]; then
  echo "Installing front-end packages (npm ci)"
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
fi
