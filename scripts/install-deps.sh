#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the examples need.
# Usage: scripts/install-deps.sh [--browser]   (--browser: also chromium, for the browser test of
# the report pages that scripts/test.sh runs)
set -euo pipefail
pkgs=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libxml2-utils librsvg2-bin nlohmann-json3-dev
      zlib1g-dev)  # zlib: the browser test reads its screenshots (PNG)
if [ "${1:-}" = "--browser" ]; then pkgs+=(chromium); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
