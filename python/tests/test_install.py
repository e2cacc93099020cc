"""The package as pip installs it: built from a copy of the sources by setuptools
and CMake (pyproject.toml, setup.py), installed into a fresh virtual environment
over this interpreter's site packages, imported from another folder, known to
importlib.metadata and pip, uninstalled; and a wheel built."""

import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(cellsift\s+VERSION\s+([0-9.]+)", text).group(1)


def run(args, cwd, env=None):
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, f"{args} failed:\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    """A copy of the sources (without builds), so that the build writes nothing
    into the checkout, and the CMake folder the builds share."""
    if not (ROOT / "pyproject.toml").exists():
        pytest.fail("the sources hold no pyproject.toml")
    base = tmp_path_factory.mktemp("package")
    copy = base / "src"
    def skipped(folder, names):
        # The builds and the checkout's own state, at the project's root alone.
        if Path(folder) != ROOT:
            return [name for name in names if name == "__pycache__"]
        return [name for name in names if name in (".git", "out") or name.startswith("build") or name.endswith(".egg-info")]

    shutil.copytree(ROOT, copy, ignore=skipped)
    env = dict(os.environ, CELLSIFT_CMAKE_BUILD_DIR=str(base / "cmake"))
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
    env.pop("PYTHONPATH", None)
    return copy, env


@pytest.fixture(scope="module")
def venv_python(tmp_path_factory):
    """A fresh virtual environment over this interpreter's site packages (numpy,
    pandas, pybind11, setuptools), with pip; skipped where venv or pip is missing."""
    where = tmp_path_factory.mktemp("venv") / "env"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(where)],
                          capture_output=True, text=True)
    python = where / "bin" / "python"
    if made.returncode != 0 or not python.exists():
        pytest.skip(f"no virtual environment with pip from {sys.executable} -m venv "
                    f"(Debian's python3-venv): {made.stderr.strip()}")
    if subprocess.run([str(python), "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip(f"the virtual environment of {sys.executable} has no pip")
    return python


def test_pip_installs_the_package_into_a_fresh_venv_and_uninstalls_it(sources, venv_python, tmp_path):
    copy, env = sources
    run([str(venv_python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "."], cwd=copy, env=env)
    check = ("import cellsift, importlib.metadata as m; "
             "print(m.version('cellsift')); print(cellsift.__file__); "
             f"print(cellsift.sheet_names({str(ROOT / 'samples' / 'sample.xls')!r}))")
    lines = run([str(venv_python), "-c", check], cwd=tmp_path, env=env).splitlines()
    assert lines[0] == project_version()
    assert Path(lines[1]).is_relative_to(venv_python.parent.parent), lines[1]
    assert lines[2] == "['Fruit', 'Notes', 'Measurements']"
    shown = run([str(venv_python), "-m", "pip", "show", "-f", "cellsift"], cwd=tmp_path, env=env)
    assert f"Version: {project_version()}" in shown
    for name in ("cellsift/__init__.py", "cellsift/libvx.so", "cellsift/libvok.so"):
        assert name in shown, shown
    assert re.search(r"cellsift/_core\..*\.so", shown), shown
    run([str(venv_python), "-m", "pip", "uninstall", "-y", "cellsift"], cwd=tmp_path, env=env)
    gone = subprocess.run([str(venv_python), "-c", "import cellsift"], cwd=tmp_path, env=env,
                          capture_output=True, text=True)
    assert gone.returncode != 0 and "No module named 'cellsift'" in gone.stderr, gone.stderr
    assert not list((venv_python.parent.parent / "lib").glob("python*/site-packages/cellsift*"))


def test_pip_builds_a_wheel_of_the_package(sources, venv_python, tmp_path):
    copy, env = sources
    run([str(venv_python), "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
         "-w", str(tmp_path), "."], cwd=copy, env=env)
    wheels = list(tmp_path.glob("cellsift-*.whl"))
    assert len(wheels) == 1, wheels
    assert wheels[0].name.startswith(f"cellsift-{project_version()}-")
    names = zipfile.ZipFile(wheels[0]).namelist()
    for name in ("cellsift/__init__.py", "cellsift/_pandas.py", "cellsift/libvx.so", "cellsift/libvok.so"):
        assert name in names, names
    assert any(re.fullmatch(r"cellsift/_core\..*\.so", name) for name in names), names
