"""Builds the package cellsift: its Python layer (python/cellsift) and the module
cellsift._core with the host libraries it loads from beside itself, built by CMake
(target cellsift_python) for the interpreter that runs this build.

CELLSIFT_CMAKE_BUILD_DIR names the CMake build folder to configure and build in
(kept between builds, so that a second build is incremental); by default it is a
folder of setuptools' build_temp. CMAKE_BUILD_PARALLEL_LEVEL is CMake's own."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(cellsift\s+VERSION\s+([0-9.]+)", text)
    if not found:
        sys.exit("setup.py: CMakeLists.txt names no version of the project cellsift")
    return found.group(1)


def pybind11_cmake_dir():
    """The CMake package of the pybind11 that this interpreter imports, if any (a
    pybind11 installed by pip); otherwise CMake finds Debian's pybind11-dev."""
    try:
        import pybind11
    except ImportError:
        return None
    return pybind11.get_cmake_dir()


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(os.environ.get("CELLSIFT_CMAKE_BUILD_DIR") or Path(self.build_temp).resolve() / "cmake")
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DCELLSIFT_PYTHON=ON", "-DCELLSIFT_TESTS=OFF", "-DCELLSIFT_BENCH=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        cmake_dir = pybind11_cmake_dir()
        if cmake_dir:
            configure.append("-Dpybind11_DIR=" + cmake_dir)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "cellsift_python"], check=True)
        # The package folder that the build assembles: the module, libvx and libvok
        # beside it (the module's RUNPATH is $ORIGIN). The Python files come from
        # build_py; the built files go beside them.
        built = build / "python" / "cellsift"
        target = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        target.mkdir(parents=True, exist_ok=True)
        for item in built.iterdir():
            if item.suffix != ".py" and item.is_file():
                shutil.copy2(item, target / item.name)


setup(
    version=project_version(),
    packages=["cellsift"],
    package_dir={"": "python"},
    ext_modules=[Extension("cellsift._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
    zip_safe=False,
)
