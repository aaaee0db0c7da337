#pragma once
// Small helpers the chart tests share.
#include "chart/PolarGraph.h"
#include "tests/support/SeriesFixtures.h"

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
