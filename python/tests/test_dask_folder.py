# The cluster example converts a folder on two worker processes listening on loopback, as a
# cluster of its own and against a scheduler it is given. Every process runs in a process
# group of its own, so that a run that never ends is stopped and nothing is left behind.
import os
import select
import signal
import subprocess
import sys
import time

import pytest

import scribolt
from conftest import ROOT

pytest.importorskip("distributed")

EXAMPLE = ROOT / "examples" / "dask_folder.py"
TIMEOUT = 180  # seconds; far beyond a normal run, only so that a fault cannot hang the suite

# A cluster in a process of its own: prints its scheduler's address and closes at end of input.
CLUSTER = """
import sys
from dask.distributed import LocalCluster
if __name__ == "__main__":
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster:
        print(cluster.scheduler_address, flush=True)
        sys.stdin.read()
"""


def group_processes(group):
    """The live processes of a process group (zombies, which hold nothing, left out)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            found.append(int(entry))
    return found


def stop(group):
    """Kills what is left of a process group; returns how many processes were still there."""
    left = group_processes(group)
    # Worker processes take a moment to go once their parent has closed them.
    deadline = time.monotonic() + 30
    while left and time.monotonic() < deadline:
        time.sleep(0.2)
        left = group_processes(group)
    if left:
        os.killpg(group, signal.SIGKILL)
    return len(left)


def start(arguments, folder, **options):
    # Started in the test's own folder: a source folder as the current one would shadow the
    # installed package in the processes and in the workers they start.
    return subprocess.Popen([sys.executable, *arguments], process_group=0, cwd=folder,
                            **options)


@pytest.fixture
def folder(tmp_path):
    inputs = tmp_path / "in"
    (inputs / "sub").mkdir(parents=True)
    names = []
    for path in sorted((ROOT / "tests" / "fixtures" / "round_trip").glob("*.rtf")):
        (inputs / path.name).write_bytes(path.read_bytes())
        names.append(path.name)
    (inputs / "sub" / "sample.rtf").write_bytes((ROOT / "examples" / "sample.rtf").read_bytes())
    (inputs / "sub" / "plain.txt").write_bytes("Plain caf\u00e9\n".encode("utf-8"))
    (inputs / "picture.png").write_bytes(b"\x89PNG\r\n\x1a\n\x00\x00")
    return inputs, names + ["sub/sample.rtf", "sub/plain.txt"]


@pytest.mark.parametrize("cluster", ["local", "scheduler"])
def test_converts_every_file(cluster, folder, tmp_path):
    inputs, converted = folder
    outputs = tmp_path / "out"
    arguments = [str(EXAMPLE), str(inputs), str(outputs), "--workers", "2"]
    scheduler, left = None, 0
    try:
        if cluster == "scheduler":
            scheduler = start(["-c", CLUSTER], tmp_path, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
            ready, _, _ = select.select([scheduler.stdout], [], [], TIMEOUT)
            assert ready, "the cluster did not start"
            arguments += ["--scheduler", scheduler.stdout.readline().strip()]
        run = start(arguments, tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = run.communicate(timeout=TIMEOUT)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            left += stop(run.pid)
    finally:
        if scheduler:
            try:
                scheduler.communicate("", timeout=TIMEOUT)
            finally:
                if scheduler.poll() is None:
                    scheduler.kill()
                    scheduler.wait()
                left += stop(scheduler.pid)

    assert run.returncode == 1, err  # the picture is neither RTF nor text
    assert "picture.png: Failed to Load Stream: not an RTF or text document" in err
    assert out.strip() == f"converted {len(converted)} of {len(converted) + 1} files"
    written = sorted(str(p.relative_to(outputs)) for p in outputs.rglob("*") if p.is_file())
    assert written == sorted(name + ".txt" for name in converted)
    for name in converted:
        assert (outputs / (name + ".txt")).read_text(encoding="utf-8") == \
            scribolt.file_to_text(inputs / name)
    assert left == 0
