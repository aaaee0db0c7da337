#!/usr/bin/env python3
"""numpy doing what bench_measurement times: the recording of 112500 blocks of
512 bytes that it wrote (path as the first argument, else the fixed path it
uses) read and reduced to one level per block, spread over 0 to 360 degrees
with the reference point found. The sums are formed two ways, as 64-bit
integers and as doubles (exact too: no sum of squares reaches 2^53), each
with einsum; the faster counts. Prints "<benchmark name> <seconds per run>"
for both cases of the benchmark (numpy has no events to handle)."""
import sys
import timeit

import numpy as np

PATH = sys.argv[1] if len(sys.argv) > 1 else "/tmp/vorn_bench_measurement.raw"
BLOCK_BYTES = 512
N = BLOCK_BYTES // 2
START, STOP = 0, 360


def directivity(dtype):
    x = np.fromfile(PATH, dtype="<i2")
    n = x.size // N
    x = x[: n * N].reshape(n, N).astype(dtype)
    s = x.sum(axis=1)
    q = np.einsum("ij,ij->i", x, x)
    m = np.rint(s / N)  # halves to even
    # sum (x - m)^2 from the two sums, exact in either type
    spread = q - 2 * m * s + N * m * m
    rms = np.sqrt(spread / N)
    r = np.abs(32768 - np.trunc(m / 2))
    levels = 20 * np.log10(np.maximum(rms / r, 1e-6))
    angles = START + ((STOP - START) * np.arange(n)) / n
    below = np.abs(angles) < 180
    ref = levels[np.argmin(np.where(below, np.abs(angles), np.inf))] if below.any() else 0.0
    return angles, levels, ref


def main():
    runs = 10
    best = float("inf")
    for dtype in (np.int64, np.float64):
        directivity(dtype)
        best = min(best, min(timeit.repeat(lambda: directivity(dtype), number=runs, repeat=5)) / runs)
    for pumped in (1, 0):
        print(f"BM_Directivity/pumped:{pumped} {best:.9g}")


if __name__ == "__main__":
    main()
