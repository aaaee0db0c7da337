#!/usr/bin/env python3
"""matplotlib (Agg) drawing what bench_chart's chart draws: an 800 x 600
polar chart, 0 degrees at the top and growing clockwise, levels -40 .. 10 dB
with rings every 2 dB, spokes every 10 degrees, a legend, and 10 series of
15000 points. Prints "<benchmark name> <seconds per redraw>"."""
import math
import statistics
import timeit

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

SERIES = 10
POINTS = 15000

fig = plt.figure(figsize=(8, 6), dpi=100)
ax = fig.add_subplot(projection="polar")
ax.set_theta_zero_location("N")
ax.set_theta_direction(-1)
ax.set_rlim(-40, 10)
ax.set_rticks(np.arange(-40, 11, 2))
ax.set_thetagrids(np.arange(0, 360, 10))
i = np.arange(POINTS)
angles = -180.0 + 360.0 * i / POINTS
for s in range(SERIES):
    levels = -20 + 15 * np.cos(angles * 0.0174533 * (s + 1)) + np.sin(i * 0.1)
    ax.plot(np.radians(angles), levels, lw=1, color=(25 * s / 255, (255 - 25 * s) / 255, 128 / 255),
            label=f"Seria {s}")
ax.legend(loc="upper right")
fig.canvas.draw()


def seconds(fn):
    number = 1
    while timeit.timeit(fn, number=number) < 0.5:
        number *= 2
    # The median of the repeats, as tools/bench.sh takes ours.
    return statistics.median(timeit.repeat(fn, number=number, repeat=5)) / number


print(f"BM_Regenerate {seconds(fig.canvas.draw):.6e}")
