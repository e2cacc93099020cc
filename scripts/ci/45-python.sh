#!/usr/bin/env bash
# CI stage: the Python package. Builds the module (Release) and runs its tests with
# Debian's pytest and python3: the readings against pandas with xlrd on the real
# corpus (skipped without it), the errors, the memory over many reads, Dask
# frames over folders of workbooks (on a LocalCluster of worker processes too),
# the package as pip builds and installs it into a fresh virtual environment.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build-ci-python

bash scripts/install-deps.sh python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-pytest \
  python3-xlrd python3-xlwt python3-dask python3-distributed python3-fsspec python3-setuptools python3-wheel python3-pip \
  python3-venv
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCELLSIFT_PYTHON=ON -DCELLSIFT_TESTS=OFF \
  -DCELLSIFT_BENCH=OFF -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" --target cellsift_python
PYTHONPATH=$build/python /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"
