# The package as installed, and the wheel as built: the module, its stub and py.typed.
import os
import zipfile
from pathlib import Path

import pytest

import scribolt
from conftest import ROOT

EXPECTED = {"scribolt/__init__.py", "scribolt/_scribolt.pyi", "scribolt/py.typed"}


def test_installed_package_is_typed():
    folder = Path(scribolt.__file__).parent
    assert (folder / "py.typed").is_file() and (folder / "_scribolt.pyi").is_file()
    assert scribolt.to_text.__doc__.startswith("to_text(data: bytes) -> str")
    assert set(scribolt.__all__) <= set(dir(scribolt))


def test_wheel_contents():
    wheels = ([Path(os.environ["SCRIBOLT_WHEEL"])] if "SCRIBOLT_WHEEL" in os.environ
              else sorted((ROOT / "python" / "dist").glob("scribolt-*.whl")))
    if not wheels:
        pytest.skip("no wheel built (python3 -m build --no-isolation --wheel, or SCRIBOLT_WHEEL)")
    names = set(zipfile.ZipFile(wheels[-1]).namelist())
    assert EXPECTED <= names
    assert any(name.startswith("scribolt/_scribolt.") and name.endswith(".so") for name in names)
