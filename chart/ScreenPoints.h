#pragma once
// Whole series to screen points: exactly the points TLevelScale::ToScreen
// gives one by one, eight at a time where the vector arithmetic cannot round
// a pixel differently.

#include "series/PolarGeometry.h"
#include "series/Series.h"

#include <cstddef>

// The scale of a grid from RadiusMin to RadiusMax drawn as a disc of Radius
// pixels around Center, as TLevelScale takes it.
struct TScreenScale {
    int RadiusMin = 0;
    int RadiusMax = 0;
    int Radius = 0;
    TPoint Center;
};

// out[i] = TLevelScale(...).ToScreen(points[i].Angle, points[i].Level) for i < n.
void LevelAnglesToScreen(const TScreenScale &scale, const TAngleLevel *points, std::size_t n,
                         TPoint *out);
