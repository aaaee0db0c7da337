/*
 * Pixel probes compare only the red, green and blue bits, so alpha never affects a match;
 * savePicture writes into the test-output folder, and ownDisplayName tells whether the program set
 * a display name.
 */
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QGuiApplication>

namespace vorntest {

int countPixels(const QImage &img, const QRect &area, QRgb c)
{
    // Clipping to the image keeps pixel() in bounds when area reaches past the edges.
    const QRect r = area.intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
                ++n;
    return n;
}

bool anyPixel(const QImage &img, const QRect &area, QRgb c)
{
    return countPixels(img, area, c) > 0;
}

QRect boundsOf(const QImage &img, QRgb c)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

QString savePicture(const QImage &img, const QString &fileName)
{
    const QString path = outputDir() + QLatin1Char('/') + fileName;
    img.save(path);
    return path;
}

QString ownDisplayName()
{
    // Without one of its own, the display name follows the application name.
    const QString name = QCoreApplication::applicationName();
    // With no display name set, Qt returns the application name, so it now reads "probe"; the real
    // name is restored right after.
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    const QString display = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    return display == QStringLiteral("probe") ? QString() : display;
}

} // namespace vorntest
