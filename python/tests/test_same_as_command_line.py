# The module gives the command line's bytes: text for /a, RTF for /r, on every document.
import re

import pytest

import scribolt
from conftest import document_id, documents


@pytest.mark.parametrize("path", documents(), ids=document_id)
def test_same_bytes_as_command_line(path, command_line, tmp_path):
    data = path.read_bytes()
    text, text_failure = command_line.convert(path, tmp_path, "/a")
    rtf, rtf_failure = command_line.convert(path, tmp_path, "/r")
    if text is None:  # neither RTF nor text: every way in fails with the tool's message
        assert rtf_failure == text_failure
        for convert, argument in ((scribolt.to_text, data), (scribolt.to_rtf, data),
                                  (scribolt.file_to_text, path), (scribolt.file_to_rtf, path)):
            with pytest.raises(scribolt.LoadError, match=f"^{re.escape(text_failure)}$"):
                convert(argument)
        return
    assert scribolt.to_text(data).encode("utf-8") == text
    assert scribolt.file_to_text(path).encode("utf-8") == text
    assert scribolt.to_rtf(data) == rtf
    assert scribolt.file_to_rtf(path) == rtf
    # The file-to-file conversion writes exactly what the tool writes.
    scribolt.convert(path, tmp_path / "module.txt")
    scribolt.convert(path, tmp_path / "module.rtf", rtf=True)
    assert (tmp_path / "module.txt").read_bytes() == text
    assert (tmp_path / "module.rtf").read_bytes() == rtf
