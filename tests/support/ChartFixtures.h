#pragma once
// Small helpers the chart tests share.
#include "chart/PolarGraph.h"
#include "tests/support/SeriesFixtures.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

// Counts the chart's change events.
struct ChangeCounter {
    int count = 0;
    explicit ChangeCounter(TPolarGraph &g)
    {
        g.OnChange = [this](TPolarGraph *) { ++count; };
    }
};

// The grid of the document window's chart.
inline void documentGrid(TGrid &g)
{
    g.SetAngleStep(10);
    g.SetAngleMainStep(30);
    g.SetRadiusStep(2);
    g.SetRadiusMainStep(10);
    g.SetRadiusMax(10);
    g.SetRadiusMin(-40);
    g.SetUnits(QStringLiteral("dB"));
    g.Font().SetHeight(-9);
}

// The document window's chart with series that reach past its maximum of
// 10 dB: red swings from -35 to 15 dB four times a turn, blue joins two
// points at 20 dB whose chord runs through the disc, green lies wholly
// outside it at 30 dB.
const TColor kOverRangeColours[] = {clRed, clBlue, clLime};

inline void overRangeChart(TPolarGraph &g)
{
    documentGrid(g.Grid());
    g.SetDrawLegend(true);
    g.Legend().SetAutosize(true);
    g.SetMergeTitleToLegend(true);
    g.SetMargin(2);
    g.SetTitle(QStringLiteral("Poza skalą"));
    const char *names[] = {"Pomiar 1", "Pomiar 2", "Pomiar 3"};
    for (int id = 0; id < 3; ++id) {
        TSeries *s = g.Series(id);
        s->Name = QLatin1String(names[id]);
        s->SetColor(kOverRangeColours[id]);
    }
    for (int a = 0; a <= 360; ++a)
        g.Series(0)->Add(a, -10 + 25 * std::cos(2 * a * 3.14159265358979 / 180));
    g.Series(1)->Add(0, 20);
    g.Series(1)->Add(120, 20);
    for (int a = 0; a <= 360; a += 5)
        g.Series(2)->Add(a, 30);
}

// Pixels for which `is` holds, more than `slack` pixels outside the chart's
// outer circle (as its latest rendering placed it) and right of `left`.
template <typename Is>
inline int pixelsOutsideDisc(const QImage &img, const TPolarGraph &g, double slack, int left, Is is)
{
    int n = 0;
    const double limit = g.Radius + slack;
    for (int y = 0; y < img.height(); ++y)
        for (int x = left; x < img.width(); ++x) {
            const double dx = x - g.Center.X, dy = y - g.Center.Y;
            if (dx * dx + dy * dy > limit * limit && is(img.pixel(x, y)))
                ++n;
        }
    return n;
}

// A pixel leans clearly towards a pure colour (renderers blend thin lines
// with what lies around them).
inline auto leansTo(TColor c)
{
    return [c](QRgb p) {
        const int want[3] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
        const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
        int on = 255, off = 0;
        for (int i = 0; i < 3; ++i) {
            if (want[i] >= 128)
                on = std::min(on, got[i]);
            else
                off = std::max(off, got[i]);
        }
        return on - off > 60;
    };
}
