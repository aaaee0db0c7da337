#!/usr/bin/env python3
"""numpy doing what bench_measurement times: the recording of 16000 blocks of
512 bytes that it wrote (path as the first argument, else the fixed path it
uses) read and reduced to one level per block, spread over 0 to 360 degrees
with the reference point found. Prints "<benchmark name> <seconds per run>"."""
import sys
import timeit

import numpy as np

PATH = sys.argv[1] if len(sys.argv) > 1 else "/tmp/vorn_bench_measurement.raw"
BLOCK_BYTES = 512
N = BLOCK_BYTES // 2
START, STOP = 0, 360


def directivity():
    x = np.fromfile(PATH, dtype="<i2")
    n = x.size // N
    x = x[: n * N].reshape(n, N).astype(np.int64)
    s = x.sum(axis=1)
    m = np.rint(s / N).astype(np.int64)  # halves to even
    q = ((x - m[:, None]) ** 2).sum(axis=1)
    rms = np.sqrt(q / N)
    r = np.abs(32768 - np.trunc(m / 2))
    levels = 20 * np.log10(np.maximum(rms / r, 1e-6))
    angles = START + ((STOP - START) * np.arange(n)) / n
    below = np.abs(angles) < 180
    ref = levels[np.argmin(np.where(below, np.abs(angles), np.inf))] if below.any() else 0.0
    return angles, levels, ref


def main():
    directivity()
    runs = 20
    seconds = min(timeit.repeat(directivity, number=runs, repeat=5)) / runs
    print(f"BM_Directivity {seconds:.9g}")


if __name__ == "__main__":
    main()
