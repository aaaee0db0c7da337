#pragma once
// Small helpers the chart tests share.
#include "chart/PolarGraph.h"

#include <vector>

// Counts the chart's change events.
struct ChangeCounter {
    int count = 0;
    explicit ChangeCounter(TPolarGraph &g)
    {
        g.OnChange = [this](TPolarGraph *) { ++count; };
    }
};

inline std::vector<int> ids(const TPolarGraph &g)
{
    std::vector<int> out;
    for (const TSeries *s = g.SeriesHead(); s; s = s->Next)
        out.push_back(s->ID());
    return out;
}

inline std::vector<TAngleLevel> points(const TSeries &s)
{
    std::vector<TAngleLevel> out(s.Count);
    s.GetPoints(out.data());
    return out;
}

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
