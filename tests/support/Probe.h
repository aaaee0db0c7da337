#pragma once
// Pixel probes on rendered pictures, and one on the program's names.
#include <QColor>
#include <QImage>
#include <QRect>

namespace vorntest {

// True when any pixel inside `area` has exactly colour `c`.
bool anyPixel(const QImage &img, const QRect &area, QRgb c);
// Number of pixels inside `area` of colour `c`.
int countPixels(const QImage &img, const QRect &area, QRgb c);
// Bounding box of all pixels of colour `c` (empty when none).
QRect boundsOf(const QImage &img, QRgb c);
// Writes `img` under the test-output folder and returns the path.
QString savePicture(const QImage &img, const QString &fileName);

// The display name the program set for itself, empty when it set none: the
// X11 and Wayland platforms append one to every window title.
QString ownDisplayName();

} // namespace vorntest
