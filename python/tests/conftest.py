# What the tests share: the repository, the command-line tool built from it, and the documents
# the module's output is compared on.
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def binary():
    path = Path(os.environ.get("SCRIBOLT_BINARY", ROOT / "build" / "scribolt"))
    return path if path.is_file() else None


def corpus_folder():
    path = Path(os.environ.get("SCRIBOLT_CORPUS", ROOT.parent / "shared" / "corpus"))
    return path if path.is_dir() else None


def documents():
    """The repository's fixtures and examples (always there), then the corpus when present."""
    found = sorted(p for p in (ROOT / "tests" / "fixtures").rglob("*") if p.is_file())
    found += sorted(p for p in (ROOT / "examples").glob("*.rtf"))
    corpus = corpus_folder()
    if corpus:
        found += sorted(p for p in corpus.glob("*/inputs/*") if p.is_file())
    return found


def document_id(path):
    for base in (ROOT, corpus_folder()):
        if base and path.is_relative_to(base):
            return str(path.relative_to(base))
    return path.name


class CommandLine:
    def __init__(self, path):
        self.path = path

    def run(self, *arguments):
        """Runs the tool; returns its exit status and its message without the caption."""
        done = subprocess.run([str(self.path), *map(str, arguments)], capture_output=True,
                              timeout=60, check=False)
        message = done.stderr.decode("utf-8", "surrogateescape").rstrip("\n")
        return done.returncode, message.removeprefix("Scribolt: ")

    def convert(self, source, folder, switch):
        """The tool's output for `source` as bytes, or its message when it fails."""
        out = Path(folder) / ("out" + switch.replace("/", "."))
        status, message = self.run(source, out, switch)
        return (out.read_bytes(), None) if status == 0 else (None, message)


@pytest.fixture
def command_line():
    path = binary()
    if path is None:
        pytest.skip("the command-line tool is not built (cmake --build build, or SCRIBOLT_BINARY)")
    return CommandLine(path)
