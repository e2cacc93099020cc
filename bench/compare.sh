#!/usr/bin/env bash
# Compares the cellsift command with other .xls readers, as whole processes, on
# generated workbooks of the benchmark's shape (0.1M, 1M and 10M cells).
#
#   bench/compare.sh [--sizes "0.1M 1M 10M"] [--runs N] [--no-install] [--no-office] [--hyperfine]
#
# Installs the peers from Debian (python3-xlrd, libfreexl-dev with bench/freexl_read.c,
# LibreOffice and Gnumeric for CSV export, hyperfine, GNU time), builds the command
# and cellsift_genxls in build-bench (Release, -O2), writes the .xls files into
# $CELLSIFT_COMPARE_DIR (default /tmp/cellsift-compare), checks that every reader
# finds what was generated, then times, alternating in one run:
#   cellsift --summary  against FreeXL (freexl_read) and xlrd (xlrd_read.py)
#   cellsift --format csv  against LibreOffice's and Gnumeric's CSV export
# and prints medians, peak memory (/usr/bin/time -v) and the ratios.
#   --runs N      timed runs of each command (default 15)
#   --no-office   leave out LibreOffice and Gnumeric (the slow part)
#   --hyperfine   also time the --summary group with hyperfine (not alternating)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CELLSIFT_BENCH_BUILD:-$root/build-bench}
work=${CELLSIFT_COMPARE_DIR:-/tmp/cellsift-compare}
sizes="0.1M 1M 10M"
runs=""
install=1
office=1
hyper=0
while (($#)); do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    --no-office) office=0; shift ;;
    --hyperfine) hyper=1; shift ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# 1. The peers and what the build needs.
packages=(cmake ninja-build g++ pkg-config libgsf-1-dev nettle-dev libbenchmark-dev python3-xlrd libfreexl-dev time hyperfine)
((office)) && packages+=(gnumeric libreoffice-calc-nogui)
((install)) && bash "$root/scripts/install-deps.sh" "${packages[@]}"

# 2. The command, the plug-in, the generator and the FreeXL reader.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DCELLSIFT_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target cellsift cellsift_plugin cellsift_genxls >/dev/null
bin=$build/bin
mkdir -p "$work/out"
cc -O2 -o "$work/freexl_read" "$root/bench/freexl_read.c" $(pkg-config --cflags --libs freexl) -lm

# 3. The workbooks, and the plan of the timed runs.
groups=()
for size in $sizes; do
  case $size in
    0.1M) rows=625 ;;
    1M) rows=6250 ;;
    10M) rows=65536 ;;
    *) echo "compare.sh: unknown size $size (0.1M, 1M, 10M)" >&2; exit 2 ;;
  esac
  xls=$work/cells-$size.xls
  if [[ ! -f $xls || ! -f $work/cells-$size.json ]]; then
    "$bin/cellsift_genxls" --rows "$rows" -o "$xls" --facts "$work/cells-$size.json" >/dev/null
  fi
  groups+=("$size")
done

/usr/bin/python3 - "$work" "$bin" "$root" "$runs" "$office" "${groups[@]}" >"$work/plan.json" <<'EOF'
import json, os, sys
work, bin_dir, root, runs, office = sys.argv[1:6]
sizes = sys.argv[6:]
plan = {"runs": int(runs) if runs else None, "warmup": 1, "groups": []}
for size in sizes:
    xls = os.path.join(work, "cells-%s.xls" % size)
    f = json.load(open(os.path.join(work, "cells-%s.json" % size)))
    expected = ("numeric grid: %d x %d\ntext grid: %d x %d\nnumbers: %d\ntexts: %d\nsum of numbers: %r\n"
                % (f["numeric_rows"], f["numeric_cols"], f["text_rows"], f["text_cols"], f["number_cells"],
                   f["text_cells"], f["number_sum"]))
    # FreeXL 1.0 gives formula cells as empty: its numbers leave them out, and so does its sum.
    freexl = ("numeric grid: %d x %d\ntext grid: %d x %d\nnumbers: %d\ntexts: %d\n"
              % (f["numeric_rows"], f["numeric_cols"], f["text_rows"], f["text_cols"],
                 f["number_cells"] - f["formula_cells"], f["text_cells"]))
    rows, cols = f["numeric_rows"], f["numeric_cols"]
    budget = (os.path.getsize(xls) + f["stream_bytes"] + 8 * rows * cols + 8 * f["text_rows"] * f["text_cols"]
              + max(rows, f["text_rows"]) * max(cols, f["text_cols"])
              + f["string_bytes"] + 9 * f["unique_strings"] + f["text_cell_bytes"])
    n = plan["runs"] or 15
    freexl_target = {"1M": "at most 0.6", "10M": "at most 0.9"}.get(size, "none")
    plan["groups"].append({
        "name": "%s cells (%d x %d), %s: every cell into memory" % (size, rows, cols, os.path.basename(xls)),
        "runs": n, "budget_bytes": budget,
        "commands": [
            {"label": "cellsift --summary", "argv": [os.path.join(bin_dir, "cellsift"), "-q", "--summary", xls, "Sheet1"],
             "check": expected},
            {"label": "FreeXL", "argv": [os.path.join(work, "freexl_read"), xls, "Sheet1"], "check": freexl},
            {"label": "xlrd", "argv": ["/usr/bin/python3", os.path.join(root, "bench", "xlrd_read.py"), xls, "Sheet1"],
             "check": expected},
        ],
        "pairs": [["cellsift --summary", "FreeXL", freexl_target], ["cellsift --summary", "xlrd", "at most 0.1"]]})
    if office == "1":
        out = os.path.join(work, "out")
        profile = "file://" + os.path.join(work, "lo-profile")
        plan["groups"].append({
            "name": "%s cells: CSV export" % size, "runs": n,
            "commands": [
                {"label": "cellsift --format csv",
                 "argv": [os.path.join(bin_dir, "cellsift"), "-q", "--format", "csv", "-o",
                          os.path.join(out, "cellsift-%s.csv" % size), xls, "Sheet1"]},
                {"label": "LibreOffice csv",
                 "argv": ["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                          "--convert-to", "csv", "--outdir", out, xls]},
                {"label": "Gnumeric ssconvert",
                 "argv": ["ssconvert", "-T", "Gnumeric_stf:stf_csv", xls, os.path.join(out, "gnumeric-%s.csv" % size)]},
            ],
            "pairs": [["cellsift --format csv", "LibreOffice csv", "at most 0.1"],
                      ["cellsift --format csv", "Gnumeric ssconvert", "at most 0.1"]]})
json.dump(plan, sys.stdout, indent=1)
EOF

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -g | awk '/Mem:/{print $2}') GiB"
echo "workbooks in $work"
/usr/bin/python3 "$root/bench/compare_runner.py" "$work/plan.json"

if ((hyper)); then
  for size in $sizes; do
    xls=$work/cells-$size.xls
    hyperfine -N -w 1 -r "${runs:-5}" --export-markdown "$work/hyperfine-$size.md" \
      "$bin/cellsift -q --summary $xls Sheet1" "$work/freexl_read $xls Sheet1"
  done
fi
