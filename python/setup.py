# Builds the extension from the engine's own sources in the repository above this folder: the
# rich-text engine and the platform's load and save, compiled with the module. No CMake needed.
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor

import pybind11
from setuptools import Extension, setup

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



def compile_in_parallel(jobs):
    """Makes the compiler build `jobs` sources at a time instead of one after another."""
    from distutils import ccompiler  # setuptools' own copy once setuptools is imported

    def compile(self, sources, output_dir=None, macros=None, include_dirs=None, debug=0,
                extra_preargs=None, extra_postargs=None, depends=None):
        macros, objects, extra, pp_opts, build = self._setup_compile(
            output_dir, macros, include_dirs, sources, depends, extra_postargs)
        cc_args = self._get_cc_args(pp_opts, debug, extra_preargs)

        def one(obj):
            source, extension = build[obj]
            self._compile(obj, source, extension, cc_args, extra, pp_opts)

        with ThreadPoolExecutor(max_workers=jobs) as pool:
            list(pool.map(one, objects))
        return objects

    ccompiler.CCompiler.compile = compile


# The engine's sources compile as its CMake build's Release does; the flags after the Python
# build's own undo its -fwrapv and stack protector, which cost the reader a few per cent. Only
# the module's entry is exported.
extension = Extension(
    "scribolt._scribolt",
    sources,
    include_dirs=[relative("richtext", "include"), relative("richtext", "src"), relative(),
                  pybind11.get_include()],
    language="c++",
    extra_compile_args=["-std=c++20", "-O3", "-DNDEBUG", "-fno-wrapv", "-fno-stack-protector",
                        "-fvisibility=hidden", "-g0", "-Wall", "-Wextra"],
)

compile_in_parallel(int(os.environ.get("SCRIBOLT_BUILD_JOBS", min(os.cpu_count() or 1, 8))))
setup(version=version(), ext_modules=[extension])
