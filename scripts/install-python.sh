#!/usr/bin/env bash
# Installs the Python package cellsift into Debian's python3 (/usr/bin/python3):
# Debian's pybind11, numpy, pandas, dask, distributed and fsspec (as root,
# through install-deps.sh), the module built in build-python/ (Release), and the
# package copied into that python's site folder
# (/usr/local/lib/python3.X/dist-packages), so that
# `/usr/bin/python3 -c "import cellsift"` works from any folder.
#   scripts/install-python.sh [SITE_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=/usr/bin/python3

bash scripts/install-deps.sh --build
bash scripts/install-deps.sh python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas \
  python3-dask python3-distributed python3-fsspec
build=$root/build-python
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCELLSIFT_PYTHON=ON -DCELLSIFT_TESTS=OFF \
  -DCELLSIFT_BENCH=OFF -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" --target cellsift_python

site=${1:-$("$python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')}
rm -rf "$site/cellsift"
mkdir -p "$site/cellsift"
cp -a "$build"/python/cellsift/. "$site/cellsift/"
# Imported from elsewhere than the sources, so that the installed copy is the one checked.
(cd / && PYTHONPATH="$site" "$python" -c 'import cellsift, sys; sys.stdout.write("install-python: cellsift in " + cellsift.__path__[0] + "\n")')
