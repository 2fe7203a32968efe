# Text of several megabytes reaches the str in blocks: characters of every width cut at a
# block's edge, and a width that only the last character needs, come out whole.
import sys

import pytest

import scribolt

BLOCK = 1 << 20  # the module's block of UTF-8


@pytest.mark.parametrize("character", ["\u00e9", "\u20ac", "\U0001F600"])
@pytest.mark.parametrize("shift", [0, 1, 2, 3])
def test_characters_cut_between_blocks(character, shift):
    width = len(character.encode("utf-8"))
    text = "x" * shift + character * (2 * BLOCK // width + 1)
    assert scribolt.to_text(text.encode("utf-8")) == text


@pytest.mark.parametrize("last", ["", "\u00ff", "\u0100", "\uffff", "\U00010000"])
def test_width_of_the_last_character(last):
    text = "a" * (3 * BLOCK) + last
    result = scribolt.to_text(text.encode("utf-8"))
    assert result == text
    assert sys.getsizeof(result) == sys.getsizeof(text)  # as narrow as CPython's own
