#!/usr/bin/env bash
# Installs the Python package cellsift with pip for one interpreter (by default
# Debian's /usr/bin/python3): Debian's build dependencies, pybind11, setuptools,
# wheel, pip, numpy, pandas, dask, distributed and fsspec (as root, through
# install-deps.sh), then `pip install --no-build-isolation --no-index .`, which
# builds the module with CMake (setup.py) in build-python/ and installs the
# package where that interpreter's pip installs (for Debian's python3 as root,
# /usr/local/lib/python3.X/dist-packages), known to pip (`pip show cellsift`,
# `pip uninstall cellsift`) and to importlib.metadata. Another interpreter
# needs setuptools, wheel, numpy and pandas of its own (pybind11 of its own or Debian's).
#   scripts/install-python.sh [PYTHON]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=${1:-/usr/bin/python3}

bash scripts/install-deps.sh --build
bash scripts/install-deps.sh python3 python3-dev python3-pip python3-setuptools python3-wheel pybind11-dev python3-pybind11 \
  python3-numpy python3-pandas python3-dask python3-distributed python3-fsspec
if ! command -v "$python" >/dev/null 2>&1; then
  echo "install-python: no interpreter $python" >&2
  exit 2
fi
python=$(command -v "$python")
if ! "$python" -m pip --version >/dev/null 2>&1; then
  echo "install-python: $python has no pip (python3 -m pip)" >&2
  exit 2
fi
# pip builds without isolation and offline: what the build and the package import
# must be there already.
missing=$("$python" -c 'import importlib.util as u
print(" ".join(m for m in ("setuptools", "wheel", "numpy", "pandas") if u.find_spec(m) is None))')
if [[ -n $missing ]]; then
  echo "install-python: $python lacks $missing (the build and the package need setuptools, wheel, numpy and pandas)" >&2
  exit 2
fi

# An earlier install copied the package into the site folder without pip's
# record of it: that copy goes, so that pip's install is the only one.
site=$("$python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
if [[ -d $site/cellsift ]] && ! compgen -G "$site/cellsift-*.dist-info" >/dev/null; then
  rm -rf "$site/cellsift"
fi
# Debian marks its python3 as managed by apt (EXTERNALLY-MANAGED); pip then
# installs only when told to. It installs into /usr/local, beside apt's packages.
flags=()
if "$python" -c 'import sys, sysconfig, os; sys.exit(not os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")))'; then
  flags+=(--break-system-packages)
fi
build=$root/build-python/$(printf '%s' "$python" | tr -c 'A-Za-z0-9.' '_')
CELLSIFT_CMAKE_BUILD_DIR=$build PIP_ROOT_USER_ACTION=ignore \
  "$python" -m pip install --no-build-isolation --no-index "${flags[@]}" "$root"
# Imported from elsewhere than the sources, so that the installed copy is the one checked.
(cd / && "$python" -c 'import cellsift, importlib.metadata, sys
sys.stdout.write("install-python: cellsift %s installed for %s (Python %s) in %s\n" % (
    importlib.metadata.version("cellsift"), sys.executable, sys.version.split()[0], cellsift.__path__[0]))')
