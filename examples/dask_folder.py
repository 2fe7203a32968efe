#!/usr/bin/env python3
"""Converts a folder of documents with Dask's distributed scheduler.

    examples/dask_folder.py INPUT_FOLDER OUTPUT_FOLDER [--rtf] [--workers N]
    examples/dask_folder.py INPUT_FOLDER OUTPUT_FOLDER --scheduler tcp://HOST:8786

Every file under INPUT_FOLDER is converted to OUTPUT_FOLDER/<its relative path>.txt (or .rtf
with --rtf), as `scribolt IN OUT /a` (or /r) converts it: each output is written to a temporary
file beside it and renamed once complete. Without --scheduler the work goes to a cluster of
worker processes on this machine; with it, to the workers of that scheduler, which must see both
folders under the same paths (a shared file system) and have the scribolt package installed.
Prints one line per failed file and a count; the exit status is 1 when any file failed.
"""

import argparse
import os
import sys
from pathlib import Path


def convert_batch(pairs, rtf):
    """Converts (input, output) pairs on a worker; returns (input, message) for each failure."""
    import scribolt

    failures = []
    for source, target in pairs:
        try:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            scribolt.convert(source, target, rtf=rtf)
        except (scribolt.ScriboltError, OSError) as failure:
            failures.append((source, str(failure)))
    return failures


def plan(inputs, outputs, rtf):
    """The (input, output) pairs for every file under `inputs`, in a stable order."""
    suffix = ".rtf" if rtf else ".txt"
    inputs, outputs = Path(inputs).resolve(), Path(outputs).resolve()
    return [(str(path), str(outputs / path.relative_to(inputs)) + suffix)
            for path in sorted(inputs.rglob("*")) if path.is_file()]


def convert_folder(client, inputs, outputs, rtf=False, batches_per_worker=4):
    """Converts the folder on the client's cluster; returns the pairs and the failures.

    Files go out in a few batches per worker thread rather than one task each: a task costs
    the scheduler far more than converting a small document does.
    """
    pairs = plan(inputs, outputs, rtf)
    threads = max(1, sum(client.nthreads().values()))
    count = max(1, min(len(pairs), threads * batches_per_worker))
    batches = [pairs[i::count] for i in range(count)]
    futures = client.map(convert_batch, batches, rtf=rtf, pure=False)
    failures = [failure for result in client.gather(futures) for failure in result]
    return pairs, sorted(failures)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", help="folder of documents, read recursively")
    parser.add_argument("outputs", help="folder the converted files go to")
    parser.add_argument("--rtf", action="store_true", help="write RTF (/r) instead of text (/a)")
    parser.add_argument("--scheduler", metavar="ADDR",
                        help="a running scheduler's address instead of a local cluster")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address the local cluster listens on (default: loopback)")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            pairs, failures = convert_folder(client, args.inputs, args.outputs, args.rtf)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          host=args.host, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            pairs, failures = convert_folder(client, args.inputs, args.outputs, args.rtf)

    for source, message in failures:
        print(f"{source}: {message}", file=sys.stderr)
    print(f"converted {len(pairs) - len(failures)} of {len(pairs)} files")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
