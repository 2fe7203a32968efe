"""Scribolt's RTF engine: RTF (or plain text) in, UTF-8 text or clean RTF out.

The functions give the same text and the same RTF bytes as the command line
`scribolt IN OUT /a` and `scribolt IN OUT /r`:

    to_text(data)         bytes of a document -> str
    to_rtf(data)          bytes of a document -> bytes of clean RTF
    file_to_text(path)    a file -> str, read by the engine itself
    file_to_rtf(path)     a file -> bytes of clean RTF
    convert(in, out, rtf=False)
                          file to file, with the command line's safe save: the output
                          is replaced only once the new content is complete

Input that is RTF (it begins with {\\rtf) is read as RTF, anything else as plain
text (UTF-8 when valid, else Windows-1252). Input holding NUL bytes is neither and
raises LoadError; a file that cannot be read raises LoadError, an output that
cannot be written SaveError, each with the command line's message. No call
returns a partial result.

The engine works without the interpreter lock, so threads convert at once.
"""

from ._scribolt import (
    LoadError,
    SaveError,
    ScriboltError,
    convert,
    file_to_rtf,
    file_to_text,
    to_rtf,
    to_text,
)

__all__ = [
    "LoadError",
    "SaveError",
    "ScriboltError",
    "convert",
    "file_to_rtf",
    "file_to_text",
    "to_rtf",
    "to_text",
]
