# Failures raise the command line's message, and leave no partial result behind.
import pickle

import pytest

import scribolt

BINARY = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"


def write(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("case", ["directory input", "binary input", "missing output folder",
                                  "output is a directory"])
def test_messages_are_the_command_lines(case, tmp_path, command_line):
    document = write(tmp_path / "doc.rtf", rb"{\rtf1 Hello\par}")
    source, output, error, message = {
        "directory input": (tmp_path, tmp_path / "out.txt", scribolt.LoadError,
                            f"Cannot open file {tmp_path}: Is a directory"),
        "binary input": (write(tmp_path / "picture.png", BINARY), tmp_path / "out.txt",
                         scribolt.LoadError, "Failed to Load Stream: not an RTF or text document"),
        "missing output folder": (document, tmp_path / "none" / "out.txt", scribolt.SaveError,
                                  f"Cannot create file {tmp_path}/none/out.txt: "
                                  "No such file or directory"),
        "output is a directory": (document, tmp_path, scribolt.SaveError,
                                  f"Cannot create file {tmp_path}: Is a directory"),
    }[case]
    before = sorted(tmp_path.iterdir())
    with pytest.raises(error) as failure:
        scribolt.convert(source, output)
    assert str(failure.value) == message
    assert isinstance(failure.value, scribolt.ScriboltError)
    assert command_line.run(source, output) == (2, message)
    assert sorted(tmp_path.iterdir()) == before  # no output, no temporary file


def test_missing_input():
    # The command line says "Can not access" before it tries; the module tries and says why.
    with pytest.raises(scribolt.LoadError, match="^Cannot open file nowhere.rtf: No such file"):
        scribolt.file_to_text("nowhere.rtf")


def test_failed_load_keeps_the_output(tmp_path):
    output = write(tmp_path / "out.txt", b"what it held")
    with pytest.raises(scribolt.LoadError):
        scribolt.convert(write(tmp_path / "picture.png", BINARY), output)
    assert output.read_bytes() == b"what it held"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.txt", "picture.png"]


@pytest.mark.parametrize("function", [scribolt.to_text, scribolt.to_rtf])
def test_in_memory_input_must_be_bytes(function):
    with pytest.raises(TypeError, match="not str: pass bytes"):
        function(r"{\rtf1 Hello}")
    with pytest.raises(TypeError, match="takes bytes, not int"):
        function(42)
    with pytest.raises(scribolt.LoadError, match="not an RTF or text document"):
        function(BINARY)
    # Other objects that lend their bytes are read as bytes are.
    assert function(bytearray(b"Hello")) == function(memoryview(b"Hello")) == function(b"Hello")


def test_errors_survive_pickling():
    # Worker processes (a cluster's) send failures back pickled.
    failure = pickle.loads(pickle.dumps(scribolt.SaveError("Cannot create file x: Is a directory")))
    assert type(failure) is scribolt.SaveError
    assert str(failure) == "Cannot create file x: Is a directory"
