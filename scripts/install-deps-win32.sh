#!/usr/bin/env bash
# Installs what the 32-bit Windows build and its tests need on Debian 12:
# the i686 mingw-w64 cross compiler (posix thread model), wine with its 32-bit
# half, GoogleTest's sources (built inside the cross build), and the header-only
# CLI11, whose headers the cross build copies in (tools/CMakeLists.txt).
# Idempotent and quiet: does nothing when everything is already there.
set -euo pipefail

packages=(
  g++-mingw-w64-i686-posix
  binutils-mingw-w64-i686
  mingw-w64-i686-dev  # the Windows headers and import libraries: ole32, bcrypt (CNG)
  wine
  wine32:i386
  googletest
  libcli11-dev
  cmake
  ninja-build
  python3  # the same-answers comparison
)

missing=()
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps-win32: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
# The package lists for i386 come only with an update after the architecture is added.
if ! compgen -G "/var/lib/apt/lists/*_binary-i386_Packages*" >/dev/null; then
  need_update=1
fi

install() {
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/install-deps-win32.log 2>&1
}
if ((need_update)); then
  apt-get update -qq >/dev/null
fi
if ! install; then
  # Stale package lists: refresh once and try again.
  apt-get update -qq >/dev/null
  if ! install; then
    cat /tmp/install-deps-win32.log >&2
    exit 1
  fi
fi
echo "install-deps-win32: installed ${missing[*]}"
