#!/usr/bin/env python3
"""matplotlib (Agg) drawing what bench_chart's chart draws: an 800 x 600
picture with the legend of 10 series on the left and the polar disc on the
right, 0 degrees at the top and growing clockwise, levels -40 .. 10 with
dotted grey circles every 2 and solid black ones every 10 (those labelled),
dotted grey spokes every 10 degrees and solid black ones every 30 (those
labelled), and 10 series of 15000 points. Lines are drawn without
antialiasing, as ours are; text is smoothed in both.
Prints "<benchmark name> <seconds per redraw>"; with a file name as its
argument it also saves the picture there."""
import statistics
import sys
import timeit

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams.update({
    "lines.antialiased": False,
    "patch.antialiased": False,
    "font.size": 7,
})
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.patches import Circle  # noqa: E402
from matplotlib.ticker import FixedLocator  # noqa: E402
from matplotlib.transforms import IdentityTransform  # noqa: E402

SERIES = 10
POINTS = 15000
# Our chart's geometry in this picture: the disc's centre, the radius of the
# outermost level circle and of the disc around it that holds the angle labels.
WIDTH, HEIGHT = 800, 600
CENTRE = (500, 300)
RADIUS = 255
DISC = 281
PIXEL = 72 / 100  # one pixel as a line width in points

fig = plt.figure(figsize=(WIDTH / 100, HEIGHT / 100), dpi=100, facecolor="#efefef")
fig.patches.append(Circle(CENTRE, DISC, transform=IdentityTransform(), facecolor="white",
                          edgecolor="black", lw=PIXEL, zorder=-1))
ax = fig.add_axes([(CENTRE[0] - RADIUS) / WIDTH, (CENTRE[1] - RADIUS) / HEIGHT,
                   2 * RADIUS / WIDTH, 2 * RADIUS / HEIGHT], projection="polar")
ax.set_facecolor("none")
ax.spines["polar"].set_visible(False)
ax.set_theta_zero_location("N")
ax.set_theta_direction(-1)
ax.set_rlim(-40, 10)
ax.set_rlabel_position(0)

main_levels = np.arange(-30, 11, 10)
ax.set_rticks(main_levels)
ax.set_yticklabels([f"{v} " for v in main_levels])
ax.yaxis.set_minor_locator(FixedLocator(np.arange(-38, 11, 2)))
main_angles = np.arange(0, 360, 30)
ax.set_thetagrids(main_angles, [f"{a - 360 if a > 180 else a}°" for a in main_angles])
ax.xaxis.set_minor_locator(FixedLocator(np.radians(np.arange(0, 360, 10))))
ax.grid(which="major", color="black", linestyle="-", lw=PIXEL)
ax.grid(which="minor", color="grey", linestyle=":", lw=PIXEL)
ax.tick_params(which="minor", length=0)

i = np.arange(POINTS)
angles = -180.0 + 360.0 * i / POINTS
for s in range(SERIES):
    levels = -20 + 15 * np.cos(angles * 0.0174533 * (s + 1)) + np.sin(i * 0.1)
    ax.plot(np.radians(angles), levels, lw=PIXEL, color=(25 * s / 255, (255 - 25 * s) / 255, 128 / 255),
            label=f"Series {s}")
fig.legend(loc="upper left", frameon=False, bbox_to_anchor=(0.01, 0.95))
fig.canvas.draw()
if len(sys.argv) > 1:
    fig.savefig(sys.argv[1], facecolor=fig.get_facecolor())


def seconds(fn):
    number = 1
    while timeit.timeit(fn, number=number) < 0.5:
        number *= 2
    # The median of the repeats, as tools/bench.sh takes ours.
    return statistics.median(timeit.repeat(fn, number=number, repeat=5)) / number


print(f"BM_Regenerate {seconds(fig.canvas.draw):.6e}")
