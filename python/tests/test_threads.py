# Threads convert at once, each with its own document, and get what one thread alone gets.
from concurrent.futures import ThreadPoolExecutor

import scribolt
from conftest import ROOT


def test_threads_give_the_same_results(tmp_path):
    paths = sorted((ROOT / "tests" / "fixtures").rglob("*.rtf")) * 8
    alone = {path: (scribolt.file_to_text(path), scribolt.to_rtf(path.read_bytes()))
             for path in paths}

    def work(numbered):
        number, path = numbered
        output = tmp_path / f"{number}.txt"
        scribolt.convert(path, output)
        return (path, scribolt.to_text(path.read_bytes()), scribolt.file_to_rtf(path),
                output.read_text(encoding="utf-8"))

    with ThreadPoolExecutor(max_workers=8) as pool:
        for path, text, rtf, saved in pool.map(work, enumerate(paths)):
            assert (text, rtf) == alone[path]
            assert saved == text
    assert len(list(tmp_path.iterdir())) == len(paths)  # no temporary left beside them
