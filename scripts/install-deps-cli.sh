#!/usr/bin/env bash
# Installs what the cellsift command and its tests need on Debian 12: libgsf (the
# OLE2 container of .xls files), pkg-config to find it, and Debian's python3-xlwt
# (writes samples/sample.xls) and python3-xlrd (an independent reader for tests).
# Idempotent and quiet: apt is not touched when everything is there.
set -euo pipefail

packages=(pkg-config libgsf-1-dev python3-xlwt python3-xlrd cmake ninja-build g++ libgtest-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps-cli: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps-cli: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
