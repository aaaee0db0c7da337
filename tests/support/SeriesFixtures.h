#pragma once
// Helpers for tests of the chart's data, which run without a window system.
#include "series/Series.h"

#include <vector>

// A chart without a picture that counts what its series tell it.
class CountingOwner : public TSeriesOwner {
public:
    int changes = 0;
    int redraws = 0;
    int waits = 0;    // BeginWait calls
    int waiting = 0;  // BeginWait calls not yet ended

    void Change() override { ++changes; }
    void Redraw() override
    {
        ++redraws;
        TSeriesOwner::Redraw();
    }
    void BeginWait() override
    {
        ++waits;
        ++waiting;
    }
    void EndWait() override { --waiting; }
};

inline std::vector<int> ids(const TSeriesOwner &g)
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
