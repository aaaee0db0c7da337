/*
 * Exports the polar chart as enhanced or placeable standard metafiles and checks the result byte
 * by byte and through outside readers. exportChart builds a three-series chart. SaveAsMetafile
 * writes it, and walkEmf or walkWmf split the file into records, returning an empty string when
 * the structure is consistent or a message naming the first inconsistency. Record tests scan the
 * records for pens, fonts, text, background mode and object-slot use, and farthestPolylinePoints
 * replays object creation and selection to measure how far each colour's lines reach.
 * TestMetafileReaders converts the files with external programs and compares the PNGs with an
 * 800×600 bitmap render, mapped through the ink bounding boxes.
 */
#include "base/InOutError.h"
#include "platform/canvas/MetafileCanvas.h"
#include "tests/support/ChartFixtures.h"
#include "chart/PolarGraph.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstdlib>

using namespace vorntest;

namespace {

// The non-ASCII letters make the export encode text. The tests look for this title as UTF-16 in
// EMF and as single-byte text in WMF.
const QString kTitle = QStringLiteral("Charakterystyka źródła");

// Each series is drawn at one constant level, so its line is a circle whose radius checkRendering
// can predict.
struct SeriesLine {
    TColor color;
    double level;
};
// Concentric circles between the grid's main circles, so no line hides another.
const SeriesLine kLines[] = {{clRed, -5}, {clBlue, -15}, {RGBColor(0, 160, 0), -25}};

// Each series gets 181 points from 0° to 360° in 2° steps. Because id is incremented before arg
// reads it, series 0, 1 and 2 are named Pomiar 1, 2 and 3.
void exportChart(TPolarGraph &chart)
{
    documentGrid(chart.Grid());
    chart.SetDrawLegend(true);
    chart.Font().SetHeight(-16);
    chart.SetTitle(kTitle);
    int id = 0;
    for (const SeriesLine &line : kLines) {
        TSeries *s = chart.Series(id++);
        s->Name = QStringLiteral("Pomiar %1 – łuk").arg(id);
        s->SetColor(line.color);
        for (int a = 0; a <= 360; a += 2)
            s->Add(a, line.level);
    }
}

quint32 le32(const QByteArray &d, qsizetype at)
{
    // Reads without a bounds check, so callers must first make sure that at + 4 (or at + 2 for
    // le16) lies within the data.
    return qFromLittleEndian<quint32>(d.constData() + at);
}
quint16 le16(const QByteArray &d, qsizetype at)
{
    return qFromLittleEndian<quint16>(d.constData() + at);
}

struct Record {
    quint32 type;
    QByteArray bytes;
};

// Splits an enhanced metafile into records; the error says what is malformed.
QString walkEmf(const QByteArray &file, QList<Record> &records)
{
    qsizetype at = 0;
    // Each record starts with its type and byte size. For example, records of 88 and 12 bytes in a
    // 100-byte file leave at equal to 100.
    while (at + 8 <= file.size()) {
        const quint32 type = le32(file, at), size = le32(file, at + 4);
        // The size check comes before mid, so a zero size cannot loop forever and a size running
        // past the end cannot read beyond the data.
        if (size < 8 || size % 4 != 0 || at + size > file.size())
            return QStringLiteral("record %1 at %2 has size %3").arg(type).arg(at).arg(size);
        records.append({type, file.mid(at, size)});
        at += size;
    }
    // Between 1 and 7 stray bytes are too few for a record header and are caught here.
    if (at != file.size())
        return QStringLiteral("%1 bytes after the last record").arg(file.size() - at);
    if (records.isEmpty() || records.first().type != 1)
        return QStringLiteral("no header first");
    // The header record holds the signature at 40, the file's byte count at 48 and its record
    // count at 52. Each must match what the walk found.
    const QByteArray &h = records.first().bytes;
    if (le32(h, 40) != 0x464D4520)
        return QStringLiteral("no EMF signature");
    if (le32(h, 48) != quint32(file.size()))
        return QStringLiteral("header says %1 bytes, file has %2").arg(le32(h, 48)).arg(file.size());
    if (le32(h, 52) != quint32(records.size()))
        return QStringLiteral("header says %1 records, file has %2").arg(le32(h, 52)).arg(records.size());
    if (records.last().type != 14)
        return QStringLiteral("last record is %1, not the end of file").arg(records.last().type);
    return {};
}

// Splits a placeable standard metafile into records (type = function number).
QString walkWmf(const QByteArray &file, QList<Record> &records)
{
    // The placeable header takes the first 22 bytes. Its last word is the XOR of the ten words
    // before it.
    if (file.size() < 40 || le32(file, 0) != 0x9AC6CDD7)
        return QStringLiteral("no placeable header");
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= le16(file, 2 * i);
    if (sum != le16(file, 20))
        return QStringLiteral("placeable checksum %1, computed %2").arg(le16(file, 20)).arg(sum);
    if (le16(file, 22 + 2) != 9 || le16(file, 22 + 4) != 0x0300)
        return QStringLiteral("bad metafile header");
    // The size is counted in 16-bit words from offset 22, so a 1022-byte file must declare 500
    // words.
    const quint32 words = le32(file, 22 + 6);
    if (qsizetype(words) * 2 != file.size() - 22)
        return QStringLiteral("header says %1 words, file has %2 bytes after the placeable header")
            .arg(words).arg(file.size() - 22);
    // Record sizes are also given in words. None may exceed the header's largest-record value, and
    // the first record follows the 18-byte header at 40.
    const quint32 maxRecord = le32(file, 22 + 12);
    qsizetype at = 40;
    while (at + 6 <= file.size()) {
        const quint32 size = le32(file, at) * 2;
        const quint16 function = le16(file, at + 4);
        if (size < 6 || at + size > file.size() || size / 2 > maxRecord)
            return QStringLiteral("record %1 at %2 has size %3").arg(function, 0, 16).arg(at).arg(size);
        records.append({function, file.mid(at, size)});
        at += size;
    }
    if (at != file.size())
        return QStringLiteral("%1 bytes after the last record").arg(file.size() - at);
    // The file must end with function 0 in a 6-byte record, the smallest record possible.
    if (records.isEmpty() || records.last().type != 0 || records.last().bytes.size() != 6)
        return QStringLiteral("no end-of-file record last");
    return {};
}

// How far from `centre` the polylines drawn with each pen colour reach, by
// the points the records hold.
QHash<TColor, double> farthestPolylinePoints(const QList<Record> &records, bool enhanced, TPoint centre)
{
    // What each object slot holds: a pen of some colour, another object, or
    // nothing (a free standard metafile slot, which the next object takes).
    struct Object {
        bool used = false;
        bool pen = false;
        TColor colour = 0;
    };
    // Slot indexes match the reader's object table. put grows the list with unused slots so that a
    // handle beyond the end can still be stored.
    QList<Object> objects;
    const auto put = [&](int slot, Object o) {
        while (objects.size() <= slot)
            objects.append(Object());
        objects[slot] = o;
    };
    // Standard metafiles give no handle when an object is created. Readers use the lowest free
    // slot, so replaying creates and deletes in order yields the same numbers.
    const auto firstFree = [&] {
        for (int i = 0; i < objects.size(); ++i)
            if (!objects[i].used)
                return i;
        return int(objects.size());
    };
    Object pen;
    // Selecting a brush or font leaves the current pen in place, just as a reader keeps drawing
    // with the last pen.
    const auto select = [&](int slot) {
        if (slot >= 0 && slot < objects.size() && objects[slot].pen)
            pen = objects[slot];
    };
    QHash<TColor, double> farthest;
    // Points drawn before any pen is selected are ignored. Otherwise the distance is hypot, so a
    // point at (400, 180) with the centre at (400, 300) counts as 120.
    const auto point = [&](int x, int y) {
        if (pen.pen)
            farthest[pen.colour] = std::max(farthest.value(pen.colour), std::hypot(x - centre.X, y - centre.Y));
    };
    for (const Record &r : records) {
        if (enhanced) {
            // The handle sits after type and size. Its top bit is masked off for storage, and
            // records shorter than 12 bytes get -1, which select ignores.
            const int handle = r.bytes.size() >= 12 ? int(le32(r.bytes, 8) & 0x7FFFFFFF) : -1;
            switch (r.type) {
            case 38: put(handle, {true, true, le32(r.bytes, 24)}); break; // pen
            case 39: case 82: put(handle, {true, false, 0}); break;    // brush, font
            case 37:
                // Handles with the top bit set name objects the file never created, so they select
                // nothing here.
                if (!(le32(r.bytes, 8) & 0x80000000))
                    select(handle);
                break;
            case 4: // polyline: count at 24, points from 28
                for (quint32 i = 0; i < le32(r.bytes, 24); ++i)
                    point(qint32(le32(r.bytes, 28 + 8 * i)), qint32(le32(r.bytes, 32 + 8 * i)));
                break;
            }
        } else {
            switch (r.type) {
            case 0x02FA: put(firstFree(), {true, true, le32(r.bytes, 12)}); break;
            case 0x02FB: case 0x02FC: put(firstFree(), {true, false, 0}); break;
            // A delete frees the slot so that the next create reuses it.
            case 0x01F0: put(le16(r.bytes, 6), Object()); break;
            case 0x012D: select(le16(r.bytes, 6)); break;
            case 0x0325: // polyline: count at 6, points from 8
                for (int i = 0; i < le16(r.bytes, 6); ++i)
                    point(qint16(le16(r.bytes, 8 + 4 * i)), qint16(le16(r.bytes, 10 + 4 * i)));
                break;
            }
        }
    }
    return farthest;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Within `tolerance` (sum of channel differences) of colour c somewhere in area.
bool nearColour(const QImage &img, const QRect &area, TColor c, int tolerance = 90)
{
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - GetRValue(c)) + std::abs(p.green() - GetGValue(c))
                    + std::abs(p.blue() - GetBValue(c)) <= tolerance)
                return true;
        }
    return false;
}

// Some pixel in area leans clearly towards colour c (readers blend thin lines
// with the white around them, so the exact colour may never appear).
bool tinted(const QImage &img, const QRect &area, TColor c)
{
    const int want[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            const int got[3] = {p.red(), p.green(), p.blue()};
            // on is the weakest of the channels the colour has high (128 or more) and off is the
            // strongest of those it has low. For blue against (180, 180, 240), on is 240 and off
            // is 180, and 60 > 50 counts as tinted.
            int on = 255, off = 0;
            for (int i = 0; i < 3; ++i)
                (want[i] >= 128 ? on : off) = want[i] >= 128 ? std::min(on, got[i]) : std::max(off, got[i]);
            if (on - off > 50)
                return true;
        }
    return false;
}

// Bounding box of everything that is not white.
QRect inkBox(const QImage &img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // A pixel counts as ink when any channel falls below 200. Uniting with the still-empty
            // box yields that pixel's rectangle, and an all-white image gives an empty box.
            if (p.red() < 200 || p.green() < 200 || p.blue() < 200)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// What a reader drew: white page, black title and legend, each series where
// it runs. Readers place and scale the picture as they like, so chart
// coordinates are mapped through the left, right and bottom edges of the ink
// (legend line, disc), which do not depend on the fonts.
void checkRendering(const QImage &img, TPolarGraph &chart)
{
    QVERIFY(!img.isNull());
    TBitmap reference;
    reference.SetSize(800, 600);
    // Exporting is set while the reference renders so that it draws as the metafile export does,
    // then cleared so the chart's state is left as it was.
    chart.Exporting = true;
    chart.DrawTo(reference.Canvas(), TRect(0, 0, 800, 600));
    chart.Exporting = false;
    const QRect want = inkBox(reference.image()), got = inkBox(img);
    QVERIFY(!got.isEmpty());
    // Only the ink width sets the scale, and the mapping is anchored at the ink's left and bottom
    // edges. For example, want.left 20 and width 760 against got.left 10 and width 380 gives 0.5,
    // so chart x 400 maps to 200.
    const double scale = double(got.width()) / want.width();
    const auto map = [&](int x, int y) {
        return QPoint(int(got.left() + (x - want.left()) * scale),
                      int(got.bottom() + (y - want.bottom()) * scale));
    };
    const auto around = [&](int x, int y, int halo) {
        const QPoint p = map(x, y);
        return QRect(p.x() - halo, p.y() - halo, 2 * halo + 1, 2 * halo + 1);
    };
    // The whole 800×600 page must fit inside the image, with 2 pixels of slack for rounding, and
    // its corners must be almost pure white.
    const QRect picture(map(0, 0), map(799, 599));
    QVERIFY2(img.rect().adjusted(-2, -2, 2, 2).contains(picture), "the whole picture is drawn");
    for (const QPoint corner : {picture.topLeft(), picture.topRight(), picture.bottomLeft(),
                                picture.bottomRight()})
        QVERIFY2(nearColour(img, QRect(corner, QSize(1, 1)).adjusted(-2, -2, 2, 2)
                                     .intersected(img.rect()), clWhite, 6),
                 "white page");
    // The title is searched in chart coordinates 200–600 by 5–45. It must hold black there and
    // none of the series colours.
    const QRect titleBand(map(200, 5), map(600, 45));
    QVERIFY2(nearColour(img, titleBand, clBlack, 60), "black title at the top centre");
    for (const SeriesLine &line : kLines)
        QVERIFY2(!tinted(img, titleBand, line.color), "the title is not coloured");
    QVERIFY2(nearColour(img, QRect(map(60, 60), map(200, 200)), clBlack, 60), "black legend text");
    for (const SeriesLine &line : kLines)
        for (int angle : {45, 135, 225, 315}) {
            // The diagonals are sampled inside a 7×7 box around the point where each series
            // crosses them.
            const TPoint p = chart.LevelAngleToPoint(angle, line.level);
            QVERIFY2(tinted(img, around(p.X, p.Y, 3), line.color),
                     qPrintable(QStringLiteral("series of level %1 at %2°").arg(line.level).arg(angle)));
        }
}

int grayAt(const QImage &img, QPoint p)
{
    // Pixels outside the image count as white, so samples that map just off the edge never look
    // like ink.
    return img.rect().contains(p) ? qGray(img.pixel(p)) : 255;
}

// Dotted grid circles come out dotted and every legend name whole. Chart
// coordinates are mapped onto the reader's picture as checkRendering does.
void checkDotsAndLegend(const QImage &img, TPolarGraph &chart, bool wholeNames)
{
    TBitmap reference;
    reference.SetSize(800, 600);
    chart.Exporting = true;
    chart.DrawTo(reference.Canvas(), TRect(0, 0, 800, 600));
    chart.Exporting = false;
    const QImage ref = reference.image();
    const QRect want = inkBox(ref), got = inkBox(img);
    const double scale = double(got.width()) / want.width();
    const auto map = [&](double x, double y) {
        return QPointF(got.left() + (x - want.left()) * scale, got.bottom() + (y - want.bottom()) * scale);
    };

    // Minor circles (every 2 dB, dotted) between the rays, away from the series.
    for (const int level : {-18, -2}) {
        // Pixel radius of a level. With RadiusMin -30, RadiusMax 0 and Radius 250, level -18 gives
        // (12 × 250) / 30 = 100.
        const double r = (level - chart.Grid().RadiusMin()) * double(chart.Radius)
            / (chart.Grid().RadiusMax() - chart.Grid().RadiusMin());
        int light = 0, dark = 0, samples = 0;
        for (const int from : {41, 131, 221, 311}) {
            // Each 8° arc starts just past a diagonal, and the step of 0.25° gives 33 samples per
            // arc, 132 per circle.
            for (double a = from; a <= from + 8; a += 0.25) {
                const double rad = a * 3.14159265358979 / 180;
                const QPointF p = map(chart.Center.X + r * std::sin(rad), chart.Center.Y - r * std::cos(rad));
                const QPointF out(std::sin(rad), -std::cos(rad));
                int darkest = 255;
                // The darkest of five pixels across the circle is kept, so a small mapping error
                // does not miss a dot.
                for (int d = -2; d <= 2; ++d)
                    darkest = std::min(darkest, grayAt(img, (p + out * d).toPoint()));
                ++samples;
                light += darkest > 200;
                dark += darkest < 150;
            }
        }
        // A solid circle would yield almost no light samples and a missing one almost no dark
        // ones, so both counts must pass their share.
        QVERIFY2(dark > samples / 5 && light > samples / 10,
                 qPrintable(QStringLiteral("the %1 dB circle is dotted: %2 dark and %3 light of %4 samples")
                                .arg(level).arg(dark).arg(light).arg(samples)));
    }

    if (!wholeNames)
        return;
    // Each legend row: its sample line in the series' colour, then the name;
    // the end of the name is there as on screen.
    for (const SeriesLine &line : kLines) {
        QRect sample;
        // The sample line is found by its exact colour in the reference's top-left 150×300 area.
        // The row is then taken as 9 pixels either side of the line's top.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 150; ++x)
                if (ref.pixel(x, y) == ToQColor(line.color).rgb())
                    sample |= QRect(x, y, 1, 1);
        QVERIFY(!sample.isEmpty());
        const int top = sample.top() - 9, bottom = sample.top() + 9;
        int refStart = 260, refEnd = -1;
        for (int y = top; y <= bottom; ++y)
            for (int x = sample.right() + 2; x < 260; ++x)
                if (grayAt(ref, QPoint(x, y)) < 128) {
                    refStart = std::min(refStart, x);
                    refEnd = std::max(refEnd, x);
                }
        QVERIFY(refEnd > refStart);
        // The ink of the name's last third (the end a cut name loses), on
        // screen and in the reader.
        const int tailFrom = refStart + 2 * (refEnd - refStart) / 3;
        const auto ink = [](const QImage &pic, QPointF from, QPointF to) {
            int n = 0;
            for (int y = int(from.y()); y <= int(to.y()); ++y)
                for (int x = int(from.x()); x <= int(to.x()); ++x)
                    n += grayAt(pic, QPoint(x, y)) < 128;
            return n;
        };
        const int wantInk = ink(ref, QPointF(tailFrom, top), QPointF(refEnd + 2, bottom));
        const int gotInk = ink(img, map(tailFrom, top), map(refEnd + 2, bottom));
        // Ink counts shrink with area, so the expected count is scaled by scale squared and
        // halved. With 120 dark pixels at scale 0.5, at least 15 are needed.
        QVERIFY2(gotInk >= wantInk * scale * scale / 2,
                 qPrintable(QStringLiteral("legend name of level %1: %2 dark pixels in its last third, %3 on screen")
                                .arg(line.level).arg(gotInk).arg(wantInk)));
    }
}

} // namespace

class TestMetafile : public QObject {
    Q_OBJECT
private slots:
    void exportsWellFormedRecords_data()
    {
        QTest::addColumn<bool>("enhanced");
        QTest::newRow("emf") << true;
        QTest::newRow("wmf") << false;
    }

    void exportsWellFormedRecords()
    {
        QFETCH(bool, enhanced);
        TPolarGraph chart;
        exportChart(chart);
        const QString path = outputDir() + (enhanced ? "/chart.emf" : "/chart.wmf");
        chart.SaveAsMetafile(path, enhanced);
        // Export must restore the chart's exporting flag and remove any busy cursor it set.
        QVERIFY(!chart.Exporting);
        QVERIFY(!QGuiApplication::overrideCursor());

        const QByteArray file = readAll(path);
        QList<Record> records;
        const QString error = enhanced ? walkEmf(file, records) : walkWmf(file, records);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QSet<quint32> penStyles;
        bool titleText = false, arial = false, transparent = false;
        int maxObject = -1;
        if (enhanced) {
            const QByteArray &h = records.first().bytes;
            QCOMPARE(QList<quint32>({le32(h, 8), le32(h, 12), le32(h, 16), le32(h, 20)}),
                     QList<quint32>({0, 0, 799, 599}));
            // The title's UTF-16 bytes are compared at the string offset each text record gives.
            const QByteArray title(reinterpret_cast<const char *>(kTitle.utf16()), kTitle.size() * 2);
            for (const Record &r : records) {
                if (r.type == 38) // pen
                    penStyles.insert(le32(r.bytes, 12));
                if (r.type == 84) // text: EMRTEXT at 36, its string offset at 36 + 12
                    titleText |= r.bytes.mid(le32(r.bytes, 48), title.size()) == title;
                if (r.type == 82) // font: face at 8 + 4 + 28
                    arial |= r.bytes.mid(40, 10) == QByteArray("A\0r\0i\0a\0l\0", 10);
                if (r.type == 18)
                    transparent |= le32(r.bytes, 8) == 1;
                if (r.type == 37 && !(le32(r.bytes, 8) & 0x80000000))
                    maxObject = qMax(maxObject, int(le32(r.bytes, 8)));
            }
            // Every handle selected must lie below the object count stored in the header.
            QVERIFY(maxObject < int(le16(h, 56)));
        } else {
            // The placeable header's right and bottom give the picture as 800×600.
            QCOMPARE(le16(file, 10), quint16(800));
            QCOMPARE(le16(file, 12), quint16(600));
            const QByteArray title = QByteArray("Charakterystyka \x9F") + "r\xF3" + "d\xB3" + "a";
            int objects = 0;
            QList<bool> live;
            for (const Record &r : records) {
                if (r.type == 0x02FA) // pen
                    penStyles.insert(le16(r.bytes, 6));
                if (r.type == 0x0A32) // text: y, x, length, options[, rect], string
                    titleText |= r.bytes.indexOf(title) > 0;
                if (r.type == 0x02FB) { // font: charset at 19, face at 24
                    // Font records must carry charset 238, and the single-byte title bytes are
                    // matched against text records.
                    QCOMPARE(quint8(r.bytes.at(19)), quint8(238));
                    arial |= r.bytes.mid(24, 6) == QByteArray("Arial\0", 6);
                }
                if (r.type == 0x0102)
                    transparent |= le16(r.bytes, 6) == 1;
                // Object slots are replayed as the reader assigns them: lowest free slot on
                // create, freed on delete. The highest number of slots in use must equal the
                // header's object count.
                if (r.type == 0x02FA || r.type == 0x02FB || r.type == 0x02FC) {
                    const int slot = int(live.indexOf(false) < 0 ? live.size() : live.indexOf(false));
                    if (slot == live.size())
                        live.append(true);
                    else
                        live[slot] = true;
                    objects = qMax(objects, int(live.size()));
                }
                if (r.type == 0x01F0) {
                    const int slot = le16(r.bytes, 6);
                    QVERIFY2(slot < live.size() && live[slot], "deletes a live object");
                    live[slot] = false;
                }
                if (r.type == 0x012D)
                    QVERIFY2(le16(r.bytes, 6) < live.size() && live[le16(r.bytes, 6)],
                             "selects a live object");
            }
            QCOMPARE(int(le16(file, 22 + 10)), objects);
        }
        QVERIFY2(titleText, "the title with its Polish letters");
        QVERIFY2(arial, "the grid's font by name");
        QVERIFY2(transparent, "clear brushes draw text and dots without background");
        QVERIFY(penStyles.contains(0)); // solid
        // The grid's dotted lines: a dotted pen in EMF; WMF readers draw such
        // pens solid, so there the dots are written one by one.
        QCOMPARE(penStyles.contains(2), enhanced);
        QVERIFY(penStyles.contains(5)); // no outline for filled areas
    }

    // Levels past the maximum end at the outer circle in the exported
    // picture too: every point of every series line, as the records hold it.
    void seriesStayInsideTheDisc_data() { exportsWellFormedRecords_data(); }

    void seriesStayInsideTheDisc()
    {
        QFETCH(bool, enhanced);
        TPolarGraph chart;
        overRangeChart(chart);
        const QString path = outputDir() + (enhanced ? "/chart-over-range.emf" : "/chart-over-range.wmf");
        chart.SaveAsMetafile(path, enhanced);
        QList<Record> records;
        const QByteArray file = readAll(path);
        const QString error = enhanced ? walkEmf(file, records) : walkWmf(file, records);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // overRangeChart is expected to give red and blue series reaching past the maximum and a
        // lime series lying wholly outside it.
        const QHash<TColor, double> farthest = farthestPolylinePoints(records, enhanced, chart.Center);
        // Rounding to whole units puts a point of the circle up to 0.71 off it.
        QVERIFY(chart.Radius > 100);
        QVERIFY2(farthest.value(clRed) <= chart.Radius + 0.75, qPrintable(QString::number(farthest.value(clRed))));
        QVERIFY2(farthest.value(clBlue) <= chart.Radius + 0.75, qPrintable(QString::number(farthest.value(clBlue))));
        QVERIFY2(!farthest.contains(clLime), "nothing of the series wholly outside");
        // Drawn on up to the circle.
        QVERIFY(farthest.value(clRed) >= chart.Radius - 1);
        QVERIFY(farthest.value(clBlue) >= chart.Radius - 1);
    }

    void failedWriteReportsTheReason_data()
    {
        QTest::addColumn<QString>("target");
        // Both targets make the write fail: one path names an existing directory, and the other
        // puts a file where a parent folder should be.
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("file in place of the folder") << "plain/chart.emf";
    }

    void failedWriteReportsTheReason()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        TPolarGraph chart;
        exportChart(chart);
        QString message;
        try {
            chart.SaveAsMetafile(dir.filePath(target), true);
        } catch (const EInOutError &e) {
            message = e.Message();
        }
        QVERIFY2(!message.isEmpty(), "the failure reaches the caller");
        // The EInOutError message must name the target path. The flag and cursor must be restored
        // even on failure, and the existing folder must be left in place.
        QVERIFY2(message.contains(dir.filePath(target)), qPrintable(message));
        QVERIFY(!chart.Exporting);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    }

    void canvasSelectsObjectsOnlyWhenTheyChange()
    {
        MetafileCanvas canvas(MetafileCanvas::Enhanced, 100, 100);
        canvas.Pen.Color = clRed;
        canvas.MoveTo(5, 5);
        canvas.LineTo(10, 10);
        canvas.LineTo(20, 10);
        canvas.Pen.Style = psDash;
        canvas.LineTo(20, 20);
        canvas.Pen.Style = psSolid;
        canvas.LineTo(30, 20);
        const QByteArray file = canvas.finish();
        QList<Record> records;
        const QString error = walkEmf(file, records);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QList<quint32> types;
        for (const Record &r : records)
            types.append(r.type);
        // After header, map mode and text alignment: background mode and
        // colour for the gaps, pen, select, move, line, line, dashed pen,
        // select, line, the first pen selected again, line, end.
        QCOMPARE(types.mid(3), QList<quint32>({18, 25, 38, 37, 27, 54, 54, 38, 37, 54, 37, 54, 14}));
        // The dashed pen's style field is 1.
        QCOMPARE(le32(records[3 + 7].bytes, 12), quint32(1)); // PS_DASH
        // The select after the dashed line reuses the first pen's handle, so the solid pen is
        // selected again rather than created again.
        QCOMPARE(le32(records[3 + 10].bytes, 8), le32(records[3 + 3].bytes, 8));
        // After finish, the canvas refuses further drawing with std::logic_error.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, canvas.LineTo(0, 0));
    }
};

VORN_TEST(TestMetafile)

// The exported files as other programs draw them.
class TestMetafileReaders : public QObject {
    Q_OBJECT
private slots:
    void readersDrawTheChart_data()
    {
        QTest::addColumn<bool>("enhanced");
        QTest::addColumn<QString>("reader");
        // libwmf has fonts of its own, so names are not measured there.
        QTest::addColumn<bool>("wholeNames");
        QTest::newRow("emf, LibreOffice") << true << "soffice" << true;
        QTest::newRow("wmf, LibreOffice") << false << "soffice" << true;
        QTest::newRow("wmf, libwmf") << false << "wmf2gd" << false;
    }

    void readersDrawTheChart()
    {
        QFETCH(bool, enhanced);
        QFETCH(QString, reader);
        QFETCH(bool, wholeNames);
        const QString program = QStandardPaths::findExecutable(reader);
        // The test is skipped rather than failed when the converter is missing.
        if (program.isEmpty())
            QSKIP(qPrintable(reader + " is not installed (tools/setup.sh installs it)"));

        TPolarGraph chart;
        exportChart(chart);
        const QString stem = QStringLiteral("chart-") + reader + (enhanced ? "-emf" : "-wmf");
        const QString file = outputDir() + '/' + stem + (enhanced ? ".emf" : ".wmf");
        chart.SaveAsMetafile(file, enhanced);

        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcess p;
        QString png;
        if (reader == "soffice") {
            // The converter writes its output next to a copy in the work folder. The private
            // profile there keeps it headless and away from any existing user profile.
            QFile::copy(file, work.filePath(QFileInfo(file).fileName()));
            p.start(program, {"-env:UserInstallation=file://" + work.filePath("profile"),
                              "--headless", "--convert-to", "png", "--outdir", work.path(),
                              work.filePath(QFileInfo(file).fileName())});
            png = work.filePath(stem + ".png");
        } else {
            png = work.filePath(stem + ".png");
            // The converter's maximum size options ask for an 800×600 picture.
            p.start(program, {"-t", "png", "--maxwidth=800", "--maxheight=600", "--maxpect", "-o", png, file});
        }
        // The first start of an office suite takes its time.
        QVERIFY2(p.waitForFinished(240000), "the reader finished");
        // It may report success without having read anything: look at the result.
        QVERIFY2(QFileInfo::exists(png), qPrintable(reader + " wrote no picture: " + p.readAllStandardError()));
        const QImage img(png);
        savePicture(img, stem + ".png");
        checkRendering(img, chart);
        checkDotsAndLegend(img, chart, wholeNames);
    }
};

VORN_TEST_LABELLED(TestMetafileReaders, outside-reader)
#include "tst_Metafile.moc"
