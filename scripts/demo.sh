#!/usr/bin/env bash
# Builds cellsift and reads the bundled sample workbook: its sheet names, then its first sheet as CSV.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCELLSIFT_TESTS=OFF -DCELLSIFT_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target cellsift cellsift_plugin
echo "\$ cellsift --names samples/sample.xls"
build/bin/cellsift --names samples/sample.xls
echo
echo "\$ cellsift --sheet-index 1 samples/sample.xls"
build/bin/cellsift --sheet-index 1 samples/sample.xls
