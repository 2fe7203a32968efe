# Builds the extension from the engine's own sources in the repository above this folder: the
# rich-text engine and the platform's load and save, compiled with the module. No CMake needed.
import os
import re
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def relative(*parts):
    return os.path.relpath(os.path.join(root, *parts), here)


def version():
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(Scribolt VERSION ([0-9.]+)", cmake.read()).group(1)


def engine_sources():
    """The engine library's sources as its CMake build lists them: the same engine, file by file."""
    listing = os.path.join(root, "richtext", "CMakeLists.txt")
    if not os.path.exists(listing):
        sys.exit("scribolt: build from the repository's python/ folder, below the engine's sources")
    with open(listing, encoding="utf-8") as cmake:
        library = re.search(r"add_library\(scribolt_richtext\s([^)]*)\)", cmake.read()).group(1)
    return [relative("richtext", name) for name in library.split() if name.endswith(".cpp")]


sources = (
    ["src/module.cpp", "src/output_blocks.cpp"]
    + engine_sources()
    + [relative("platform", "rich_edit.cpp"), relative("platform", "output_file.cpp")]
)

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
