# Builds the extension from the engine's own sources in the repository above this folder: the
# rich-text engine and the platform's load and save, compiled with the module. No CMake needed.
import os
import re
import sys
from glob import glob

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def relative(*parts):
    return os.path.relpath(os.path.join(root, *parts), here)


def version():
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(Scribolt VERSION ([0-9.]+)", cmake.read()).group(1)


sources = (
    ["src/module.cpp", "src/output_blocks.cpp"]
    + sorted(relative(path) for path in
             glob(os.path.join(root, "richtext", "src", "**", "*.cpp"), recursive=True))
    + [relative("platform", "rich_edit.cpp"), relative("platform", "output_file.cpp")]
)
if not os.path.exists(os.path.join(root, "richtext", "src", "load.cpp")):
    sys.exit("scribolt: build from the repository's python/ folder, below the engine's sources")

# The engine's sources compile as its CMake build's Release does; the flags after the Python
# build's own undo its -fwrapv and stack protector, which cost the reader a few per cent.
extension = Pybind11Extension(
    "scribolt._scribolt",
    sources,
    include_dirs=[relative("richtext", "include"), relative("richtext", "src"), relative()],
    cxx_std=20,
    extra_compile_args=["-O3", "-DNDEBUG", "-fno-wrapv", "-fno-stack-protector", "-Wall",
                        "-Wextra"],
)

ParallelCompile("SCRIBOLT_BUILD_JOBS", default=min(os.cpu_count() or 1, 8)).install()
setup(version=version(), ext_modules=[extension])
