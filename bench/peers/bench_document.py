#!/usr/bin/env python3
"""The bytes of bench_document's document (100 series of 15000 points)
written to a file beside the old one, synced, renamed over it and the folder
synced (what a safe save must do at the least), then read back whole.
Prints "<benchmark name> <seconds per iteration>"."""
import os
import tempfile
import statistics
import timeit

import numpy as np

SERIES = 100
POINTS = 15000
SIZE = 332 + SERIES * (58 + 16 * POINTS)
data = np.random.default_rng(1).integers(0, 255, SIZE, dtype=np.uint8).tobytes()

folder = tempfile.mkdtemp()
path = os.path.join(folder, "bench.Vrk")
temp = os.path.join(folder, ".bench.Vrk.new")


def save():
    with open(temp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temp, path)
    fd = os.open(folder, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def load():
    return np.fromfile(path, dtype=np.uint8)


def seconds(fn):
    number = 1
    while timeit.timeit(fn, number=number) < 0.2:
        number *= 2
    # The median of the repeats, as tools/bench.sh takes ours.
    return statistics.median(timeit.repeat(fn, number=number, repeat=5)) / number


save()
print(f"BM_Save {seconds(save):.6e}")
print(f"BM_Load {seconds(load):.6e}")


def save_and_load():
    save()
    return load()


print(f"BM_SaveAndLoad {seconds(save_and_load):.6e}")
os.remove(path)
os.rmdir(folder)
