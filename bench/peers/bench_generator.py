#!/usr/bin/env python3
"""numpy computing the samples bench_generator makes: every signal kind at
48000 Hz in buffers of 8192 samples, full volume, 1000 Hz, phase 0.
Prints "<benchmark name> <seconds per buffer>" for each kind."""
import math
import statistics
import timeit

import numpy as np

RATE = 48000
N = 8192
F = 1000.0
A = 32767.0
V = 100.0
PHASE = 0.0
I = np.arange(N, dtype=np.float64)
OMEGA = 2 * math.pi * F / RATE
rng = np.random.default_rng(1)


def sinus():
    return np.rint(np.sin(OMEGA * I - PHASE) * A).astype(np.int16)


def cosinus():
    return np.rint(np.cos(OMEGA * I - PHASE) * A).astype(np.int16)


def square1():
    p = int(np.rint(RATE / F))
    p -= p % 2
    c = np.arange(1, N + 1) % p
    return np.where((c >= 1) & (c <= p // 2), np.int16(np.rint(A)), np.int16(np.rint(-A)))


def square2():
    s = np.sin(OMEGA * (I + 1) - PHASE)
    return np.where(s > 0, np.int16(np.rint(A)), np.int16(np.rint(-A)))


def triangle():
    y = (OMEGA * I - PHASE) / 2 + math.pi / 4
    return np.rint((np.abs(np.sin(y)) - np.abs(np.cos(y))) * A).astype(np.int16)


def chirp():
    k = (math.pi / RATE) * (F / N)
    return np.rint(np.sin(k * (I * I)) * A).astype(np.int16)


def white():
    r = rng.integers(0, 65535, N, dtype=np.int32) - 32768
    return np.rint(r * V / 100).astype(np.int16)


def pink():
    rows = int(math.log2(N))
    s = np.zeros(N, dtype=np.int32)
    for j in range(rows):
        runs = rng.integers(0, 65535, N >> j, dtype=np.int32) - 32768
        s += np.repeat(runs, 1 << j)
    return np.rint(s / rows * V / 100).astype(np.int16)


TAPS = {13: (12, 9, 10)}


def mls():
    m = min(14, int(math.log2(N)))
    length = min(N, 16384)
    lags = [lag for lag in (TAPS[m][0], m) + TAPS[m][1:] if lag]
    bits = np.zeros(length, dtype=np.bool_)
    bits[length - m:] = True
    # The recurrence runs backwards, each bit from four later ones. Squaring
    # its polynomial over GF(2) doubles every lag, so once `known` bits stand
    # at the end, the widest lags within them give their smallest lag's worth
    # of bits at once: a few dozen slices instead of a loop over every bit.
    known = m
    while known < length:
        scale = 1
        while 2 * scale * m <= known:
            scale *= 2
        end = length - known
        start = max(0, end - scale * min(lags))
        block = bits[start + scale * lags[0]:end + scale * lags[0]].copy()
        for lag in lags[1:]:
            block ^= bits[start + scale * lag:end + scale * lag]
        bits[start:end] = block
        known = length - start
    block = np.where(bits, np.int16(32767), np.int16(-32767))
    return np.tile(block, N // length)


def impuls():
    out = np.zeros(N, dtype=np.int16)
    out[: int(np.rint(N * 50.0 / 100))] = np.int16(np.rint(A))
    return out


KINDS = [sinus, cosinus, square1, square2, triangle, chirp, white, pink, mls, impuls]


def seconds(fn):
    number = 1
    while timeit.timeit(fn, number=number) < 0.05:
        number *= 2
    # The median of the repeats, as tools/bench.sh takes ours.
    return statistics.median(timeit.repeat(fn, number=number, repeat=5)) / number


for kind, fn in enumerate(KINDS):
    print(f"BM_Generate/kind:{kind} {seconds(fn):.6e}")
