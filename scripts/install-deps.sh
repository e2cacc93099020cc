#!/usr/bin/env bash
# Installs Debian 12 packages as root: the ones named, or without arguments what the
# build and the tests need (--build: only what the command's build and its man page need). Quiet and idempotent: nothing is fetched when every
# package is already there. liblzma-dev: the one static archive under libgsf that
# libgsf-1-dev does not bring (cmake/static-gsf.cmake). libcli11-dev: the header-only
# CLI11 that reads the command's command line. nettle-dev: MD5, SHA-1 and RC4 for encrypted workbooks.
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=("$@")
if [[ ${1:-} == --build ]]; then
  packages=(cmake ninja-build g++ pkg-config libgsf-1-dev liblzma-dev libcli11-dev nettle-dev go-md2man)
elif ((${#packages[@]} == 0)); then
  packages=(cmake ninja-build g++ clang clang-format libgtest-dev googletest libbenchmark-dev
            pkg-config libgsf-1-dev liblzma-dev libcli11-dev nettle-dev python3-xlrd python3-xlwt valgrind go-md2man nodejs npm
            python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-pytest man-db groff-base
            python3-dask python3-distributed python3-fsspec python3-setuptools python3-wheel python3-pip python3-venv)
fi

missing=()
for p in "${packages[@]}"; do
  # npm comes inside some Node.js packages (NodeSource's nodejs, which conflicts
  # with Debian's npm): a working npm command is npm enough for the tests' peers.
  if [[ $p == npm ]] && command -v npm >/dev/null 2>&1; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
