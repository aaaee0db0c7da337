/*
 * Checks the VU meter control both as drawn and as driven by audio buffers. It covers the default
 * geometry and the points on the scale arc, the ticks and labels on the cached background, the
 * mapping of levels onto the needle, and peak-hold decay. It also covers how ProcessBuffer cuts
 * 16-bit buffers into blocks and fires the clip callback, and which setters repaint.
 * RecordingMeter hooks DrawNeedle and OnClip to log each level and the order of clip and needle,
 * while BackgroundMeter exposes the background built by the first paint. Text is checked by
 * drawing the expected strings with the meter's fonts and comparing pixel for pixel inside their
 * cells, with only frame, tick and needle colours allowed elsewhere.
 */
#include "controls/MnVUMeter.h"
#include "tests/controls/WidgetProbe.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

using namespace vorntest;

// (position, sample) pairs, and the levels that reach the needle.
using Spikes = std::vector<std::pair<int, int>>;
using Levels = std::vector<int>;
// Registers both aliases so they can be QTest data columns.
Q_DECLARE_METATYPE(Spikes)
Q_DECLARE_METATYPE(Levels)

char *toString(const TPoint &p)
{
    // Lets QCOMPARE print both TPoint values when an ArcPoint result differs.
    return QTest::toString(QStringLiteral("(%1, %2)").arg(p.X).arg(p.Y));
}

namespace {

// Pixels three times as big, for a person to look at.
QImage magnified(const QImage &img)
{
    return img.scaled(img.size() * 3);
}

// Records every level that reaches the needle, and the order of clip and needle.
class RecordingMeter : public TMnVUMeter {
public:
    RecordingMeter()
    {
        // Runs during ProcessBuffer, and the sender must be the meter itself; a clip entry lands
        // before the needle entry of its block, which the clip test relies on.
        OnClip = [this](TMnVUMeter *sender) {
            QCOMPARE(sender, this);
            events.push_back(QStringLiteral("clip"));
        };
    }
    std::vector<int> levels;
    QStringList events;

protected:
    void DrawNeedle() override
    {
        // LastLevel is read before the base draws, so each entry is the level of this needle move.
        levels.push_back(LastLevel());
        events.push_back(QStringLiteral("needle"));
        TMnVUMeter::DrawNeedle();
    }
};

// Subclasses the meter only to read its BackBitmap.
class BackgroundMeter : public TMnVUMeter {
public:
    // Built by the first paint.
    QImage background() const { return BackBitmap.image(); }
};

// `size` bytes of 16-bit little-endian samples; the first sample of every
// four-byte position is `background` and the second one, which the meter
// must not look at, is loud. So are positions 0 and 1.
std::vector<std::uint8_t> samples(int size, int background,
                                  const Spikes &spikes)
{
    std::vector<std::uint8_t> buf(std::size_t(size), 0);
    const auto put = [&](std::size_t index, int value) {
        if (index * 2 + 1 >= buf.size())
            return;
        const auto u = std::uint16_t(std::int16_t(value));
        buf[index * 2] = std::uint8_t(u & 0xFF);
        buf[index * 2 + 1] = std::uint8_t(u >> 8);
    };
    for (std::size_t pos = 0; pos * 4 < buf.size(); ++pos) {
        // Positions 0 and 1 are loud; the "two blocks" row expects 258 from its first block, so a
        // block that read them would show 31000 instead.
        put(pos * 2, pos < 2 ? 31000 : background);
        // The second sample of each position is louder than any background or spike that the tests
        // expect, so a level that reads it stands out.
        put(pos * 2 + 1, -30000);
    }
    for (const auto &[pos, value] : spikes)
        put(std::size_t(pos) * 2, value);
    return buf;
}

// The scale font as the meter sets it up on its background.
void useScaleFont(TCanvas &c, const TFont &controlFont)
{
    // Repeats the meter's expected setup: the control font, renamed to the scale font at size 6
    // with no style.
    c.Font.Assign(controlFont);
    c.Font.SetName(TMnVUMeter::ScaleFontName());
    c.Font.SetSize(6);
    c.Font.SetStyle(0);
}

// A string and the rectangle its pixels are expected in.
struct TextCell {
    QString text;
    QRect cell;
};

// Draws `cells` with the meter's fonts on its background colour, as they are
// expected, then compares: each cell pixel for pixel, and outside the cells
// only the colours of the frame, the ticks and the needle.
void checkText(TMnVUMeter &m, const QImage &img, const TextCell &title,
               const std::vector<TextCell> &labels)
{
    // A reference bitmap the size of the grab, filled with the meter's colour so that text edges
    // blend as on the meter.
    TBitmap ref;
    ref.SetSize(img.width(), img.height());
    TCanvas &c = ref.Canvas();
    c.Brush.Color = m.Color();
    c.FillRect(TRect(0, 0, img.width(), img.height()));
    c.Font.Assign(m.Font());
    c.TextOut(title.cell.x(), title.cell.y(), title.text);
    useScaleFont(c, m.Font());
    for (const TextCell &l : labels)
        c.TextOut(l.cell.x(), l.cell.y(), l.text);

    QRegion text(title.cell);
    for (const TextCell &l : labels)
        text += l.cell;
    // Colours allowed outside text: the background, the three scale zones, the needle and both
    // bevel colours.
    const std::set<QRgb> others = {rgb(m.Color()),       rgb(m.ScaleColor1()),
                                   rgb(m.ScaleColor2()), rgb(m.ScaleColor3()),
                                   rgb(m.NeedleColor()), rgb(clBtnShadow),
                                   rgb(clBtnHighlight)};
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb got = img.pixel(x, y) & 0xFFFFFF;
            // Inside a cell the grab must equal the reference exactly, and elsewhere only the
            // allowed colours may appear, so shifted or extra text fails one way or the other.
            if (text.contains(QPoint(x, y))) {
                if (got != (ref.image().pixel(x, y) & 0xFFFFFF))
                    QFAIL(qPrintable(QStringLiteral("text differs at (%1, %2)").arg(x).arg(y)));
            } else if (!others.count(got)) {
                QFAIL(qPrintable(QStringLiteral("stray ink at (%1, %2)").arg(x).arg(y)));
            }
        }
    }
}

TextCell titleCell(TMnVUMeter &m)
{
    TBitmap probe;
    probe.SetSize(1, 1);
    TCanvas &c = probe.Canvas();
    c.Font.Assign(m.Font());
    // inner is the height inside the bevels; the title's bottom sits 4 pixels above it and the
    // title is centred across the inner width. A default 170 × 100 meter with bevel 1 gives inner
    // = 97, a top of 93 − h and a left of (167 − w) / 2.
    const int inner = m.height() - 1 - 2 * m.BevelWidth();
    const int w = c.TextWidth(m.Title());
    const int h = c.TextHeight(m.Title());
    return {m.Title(), QRect((m.width() - 1 - 2 * m.BevelWidth() - w) / 2, inner - h - 4, w, h)};
}

// Scale radius of a default meter; long ticks run from 8 pixels inside it up to it, and labels
// stand on its points.
constexpr int kScaleRadius = 111;

} // namespace

class TestMnVUMeter : public QObject {
    Q_OBJECT
private slots:
    void newMeterGeometry()
    {
        TMnVUMeter m;
        QCOMPARE(m.size(), QSize(170, 100));
        // The pivot at y = 130 lies below the 100-pixel control, so only the upper part of the
        // needle is visible.
        QCOMPARE(m.CenterX(), 85);
        QCOMPARE(m.CenterY(), 130);
        QCOMPARE(m.Title(), QStringLiteral("dB"));
        QCOMPARE(m.Decay(), 10);
        QCOMPARE(m.BufferSize(), 4096);
        QCOMPARE(m.Font().Color(), clSilver);
        QCOMPARE(m.Font().Style(), TFontStyles(fsBold));
        // First main tick, last tick (at 40 x 819, not full scale), needle ends.
        QCOMPARE(m.ArcPoint(0, kScaleRadius - 8), TPoint(12, 57));
        QCOMPARE(m.ArcPoint(0, kScaleRadius), TPoint(7, 52));
        QCOMPARE(m.ArcPoint(32760, kScaleRadius - 8), TPoint(158, 57));
        QCOMPARE(m.ArcPoint(32760, kScaleRadius), TPoint(163, 51));
        QCOMPARE(m.ArcPoint(0, 114), TPoint(4, 49));
        // The needle ends at radius 114; at 0 and at FullScale its tips (4, 49) and (166, 49) are
        // mirror images about x = 85.
        QCOMPARE(m.ArcPoint(TMnVUMeter::FullScale, 114), TPoint(166, 49));

        m.SetNeedleColor(clFuchsia);
        QImage img = picture(m);
        savePicture(magnified(img), QStringLiteral("vumeter-rest.png"));
        // The needle at 0 runs from the pivot below the control to just short
        // of (4, 49); lines leave out their end point.
        QCOMPARE(boundsOf(img, rgb(clFuchsia)), QRect(QPoint(5, 50), QPoint(54, 99)));
        // At rest it covers the first tick but not the last one (the one
        // before it ends left of x = 158).
        const QRect lastTick = boundsOf(img.copy(158, 45, 12, 20), rgb(clRed)).translated(158, 45);
        QVERIFY(lastTick.contains(158, 57));
        QVERIFY(QRect(QPoint(158, 51), QPoint(163, 57)).contains(lastTick));
        QVERIFY(!lastTick.contains(163, 51));

        m.SetLevel(TMnVUMeter::FullScale);
        img = picture(m);
        // At full scale the needle swings right and bares the first tick. Its pixels toward (12,
        // 57) are green, but (7, 52) is not, because the tick line leaves out its end point.
        QCOMPARE(boundsOf(img, rgb(clFuchsia)), QRect(QPoint(116, 50), QPoint(165, 99)));
        for (const QPoint &p : {QPoint(12, 57), QPoint(11, 56), QPoint(8, 53)})
            QCOMPARE(img.pixel(p) & 0xFFFFFF, rgb(clGreen));
        QVERIFY((img.pixel(7, 52) & 0xFFFFFF) != rgb(clGreen));
        savePicture(magnified(img), QStringLiteral("vumeter-full.png"));
    }

    void ticks_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("mainOnlyRadius");
        // Short ticks sit on the inner part of the long ones, or on the outer.
        QTest::newRow("inner") << int(TMnVUMeter::soInner) << kScaleRadius - 1;
        QTest::newRow("outer") << int(TMnVUMeter::soOuter) << kScaleRadius - 7;
    }

    void ticks()
    {
        QFETCH(int, origin);
        QFETCH(int, mainOnlyRadius);
        BackgroundMeter m;
        m.SetScaleOrigin(TMnVUMeter::TScaleOrigin(origin));
        picture(m);
        if (origin == TMnVUMeter::soOuter)
            savePicture(magnified(picture(m)), QStringLiteral("vumeter-outer.png"));
        // The needle lies over some ticks wherever it stands: look at the background.
        const QImage img = m.background();
        const auto near = [&](const TPoint &p, QRgb c) {
            return countPixels(img, QRect(p.X - 1, p.Y - 1, 3, 3), c);
        };
        // 41 ticks, i = 0..40, stand 819 apart, so the last stands at 32760. Green covers up to
        // tick 24, yellow up to 32 and red the rest, and every fourth tick is a main tick.
        for (int i = 0; i <= 40; ++i) {
            const TColor zone = i <= 24 ? clGreen : i <= 32 ? clYellow : clRed;
            const bool main = i % 4 == 0;
            const int v = i * 819;
            // Every tick starts somewhere on its own radius, in its zone's colour.
            const TPoint start = origin == TMnVUMeter::soOuter && !main
                                     ? m.ArcPoint(v, kScaleRadius - 4)
                                     : m.ArcPoint(v, kScaleRadius - 8);
            QVERIFY2(near(start, rgb(zone)) > 0, qPrintable(QString::number(i)));
            // Only main ticks reach mainOnlyRadius. For the inner origin that is R − 1, where
            // short ones stop earlier; for the outer origin it is R − 7, where short ones start at
            // R − 4.
            QVERIFY2((near(m.ArcPoint(v, mainOnlyRadius), rgb(zone)) > 0) == main,
                     qPrintable(QString::number(i)));
        }
    }

    void labels_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<QStringList>("texts");
        // A label stands at every eighth tick, at n × 8 × 819 for n = 0..5, six in all.
        QTest::newRow("logarithmic") << true
                                     << QStringList{"-50", "-40", "-30", "-20", "-10", "0"};
        QTest::newRow("linear") << false << QStringList{"-50", "-14", "-8", "-4", "-2", "0"};
    }

    void labels()
    {
        QFETCH(bool, log);
        QFETCH(QStringList, texts);
        TMnVUMeter m;
        m.SetLogScale(log);
        m.SetNeedleColor(clFuchsia);

        TBitmap probe;
        probe.SetSize(1, 1);
        TCanvas &c = probe.Canvas();
        useScaleFont(c, m.Font());
        std::vector<TextCell> cells;
        for (int n = 0; n < texts.size(); ++n) {
            const QString &t = texts[n];
            const TPoint end = m.ArcPoint(n * 8 * 819, kScaleRadius);
            QString digits = t;
            digits.remove(QLatin1Char('-'));
            // Centres the digits on the tick and lets a minus sign hang to their left, plus one
            // pixel; for "0" the text is simply centred on the last labelled tick.
            const int x = end.X - c.TextWidth(t) + c.TextWidth(digits) / 2 + 1;
            const int h = c.TextHeight(t);
            // The text ends 3 pixels above the tick.
            cells.push_back({t, QRect(x, end.Y - c.TextHeight(QStringLiteral("0")) - 3,
                                      c.TextWidth(t), h)});
        }
        const QImage img = picture(m);
        if (!log)
            savePicture(magnified(img), QStringLiteral("vumeter-linear.png"));
        checkText(m, img, titleCell(m), cells);
    }

    void noTicksStillFrameAndTitle()
    {
        TMnVUMeter m;
        // With no ticks, no zone colour may appear, but the frame and title must still be drawn.
        m.SetScaleTicks(0);
        m.SetBevelStyle(TMnVUMeter::bsRaised);
        m.SetBevelWidth(3);
        m.SetNeedleColor(clFuchsia);
        const QImage img = picture(m);
        savePicture(magnified(img), QStringLiteral("vumeter-noticks-raised3.png"));
        for (TColor zone : {clGreen, clYellow, clRed})
            QVERIFY(!anyPixel(img, img.rect(), rgb(zone)));
        // A raised bevel of width 3 puts the highlight at (1, 1) and the shadow at (168, 98), both
        // inside the frame.
        QCOMPARE(img.pixel(1, 1) & 0xFFFFFF, rgb(clBtnHighlight));
        QCOMPARE(img.pixel(168, 98) & 0xFFFFFF, rgb(clBtnShadow));
        checkText(m, img, titleCell(m), {});
    }

    void mapping_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("needle");
        QTest::newRow("log full") << true << 32767 << 32767;
        QTest::newRow("log -6 dB") << true << 16384 << 28822;
        QTest::newRow("log -20 dB") << true << 3277 << 19661;
        QTest::newRow("log 104") << true << 104 << 21;
        QTest::newRow("log 103") << true << 103 << 0;
        QTest::newRow("linear full") << false << 32767 << 32767;
        QTest::newRow("linear half") << false << 16384 << 16332;
        // On the linear scale 104 is the last level at 0, and one step above it moves the needle
        // by one.
        QTest::newRow("linear 105") << false << 105 << 1;
        QTest::newRow("linear 104") << false << 104 << 0;
    }

    void mapping()
    {
        QFETCH(bool, log);
        QFETCH(int, level);
        QFETCH(int, needle);
        TMnVUMeter m;
        m.SetLogScale(log);
        m.SetLevel(level);
        // LastLevel keeps the raw level, and Position is the mapped needle value.
        QCOMPARE(m.LastLevel(), level);
        QCOMPARE(m.Position(), needle);
    }

    void quietLevelsStayAtTheLeftEnd()
    {
        for (const bool log : {true, false}) {
            TMnVUMeter m;
            m.SetLogScale(log);
            // Rising levels, so the held peak never takes over.
            for (int level = 0; level <= (log ? 103 : 104); ++level) {
                m.SetLevel(level);
                QCOMPARE(m.Position(), 0);
            }
        }
    }

    void decay_data()
    {
        QTest::addColumn<int>("decay");
        QTest::addColumn<double>("k");
        QTest::addColumn<int>("needle");
        // For decay 10, 32767 × 0.99104586 ≈ 32473.6 is held and shown as 32716 on the log scale,
        // the same value the level tests expect.
        QTest::newRow("10") << 10 << 0.99104586 << 32716;
        QTest::newRow("9") << 9 << 0.98217189 << 32664;
        // A factor of 0.0001 leaves about 3.3 of the peak, far below the needle floor, so the
        // needle falls to 0.
        QTest::newRow("0") << 0 << 0.0001 << 0;
        QTest::newRow("negative") << -3 << 0.0001 << 0;
        QTest::newRow("50 holds") << 50 << 1.0 << 32767;
        QTest::newRow("huge holds") << 2000000000 << 1.0 << 32767;
    }

    void decay()
    {
        QFETCH(int, decay);
        QFETCH(double, k);
        QFETCH(int, needle);
        TMnVUMeter m;
        m.SetDecay(decay);
        // Full scale and then silence: the second call's held peak is the first one times k.
        m.SetLevel(32767);
        m.SetLevel(0);
        QVERIFY2(std::abs(m.PeakHold() - 32767 * k) < 0.01, qPrintable(QString::number(m.PeakHold(), 'f', 6)));
        // From 50 up the factor is 1 to within 1e-14, so the peak does not fall measurably.
        if (decay >= 50)
            QVERIFY(32767 - m.PeakHold() < 32767 * 1e-14);
        QCOMPARE(m.Position(), needle);
    }

    void blocks_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("blockLength");
        QTest::addColumn<Spikes>("spikes");
        QTest::addColumn<Levels>("levels");
        // 258 read the wrong way round would be 513; the tail after 800 is dropped.
        QTest::newRow("4096: two blocks")
            << 4096 << 400 << Spikes{{2, 258}, {801, 20000}, {1023, 21000}} << Levels{258, 7};
        QTest::newRow("4096: block edges")
            << 4096 << 400 << Spikes{{400, 5000}, {401, 6000}, {800, 5500}} << Levels{5000, 6000};
        // The five blocks end at 400, 800, 1200, 1600 and 2000; 2000 closes the last, and 2047
        // lies in the unfinished tail.
        QTest::newRow("8192: five blocks")
            << 8192 << 400 << Spikes{{2000, 9000}, {2047, 32000}} << Levels{7, 7, 7, 7, 9000};
        // 1602 bytes just hold the first sample of position 400, closing the first block
        // (positions 2 to 400); 1601 bytes and fewer cannot.
        QTest::newRow("1602: one block") << 1602 << 400 << Spikes{} << Levels{7};
        QTest::newRow("1601: none") << 1601 << 400 << Spikes{} << Levels{};
        QTest::newRow("1024: none") << 1024 << 400 << Spikes{} << Levels{};
        QTest::newRow("512: none") << 512 << 400 << Spikes{} << Levels{};
        // The first block holds one position less than the others.
        QTest::newRow("block of 3")
            << 32 << 3 << Spikes{{3, 100}, {4, 200}, {7, 300}} << Levels{100, 200};
        QTest::newRow("block length 0 refused") << 4096 << 0 << Spikes{} << Levels{};
        // A zero or negative block length produces no needle move at all.
        QTest::newRow("negative block length refused") << 4096 << -400 << Spikes{} << Levels{};
    }

    void blocks()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, blockLength);
        QFETCH(Spikes, spikes);
        QFETCH(Levels, levels);
        RecordingMeter m;
        m.SetBufferSize(bufferSize);
        // Exactly BufferSize bytes: a read past the end shows under the sanitizer.
        const std::vector<std::uint8_t> buf = samples(bufferSize, 7, spikes);
        m.ProcessBuffer(buf.data(), buf.size(), blockLength);
        QCOMPARE(m.levels, levels);
        // Backgrounds and spikes here stay below full scale, so no block may clip.
        QVERIFY(!m.events.contains(QStringLiteral("clip")));
    }

    void clip_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("peak");
        QTest::addColumn<bool>("clips");
        // -32768 and -32767 both count as full scale (peak 32767) and clip; 32766 is reported as
        // itself and does not clip.
        QTest::newRow("-32768") << -32768 << 32767 << true;
        QTest::newRow("-32767") << -32767 << 32767 << true;
        QTest::newRow("32767") << 32767 << 32767 << true;
        QTest::newRow("32766") << 32766 << 32766 << false;
    }

    void clip()
    {
        QFETCH(int, sample);
        QFETCH(int, peak);
        QFETCH(bool, clips);
        RecordingMeter m;
        // Both spikes lie in the second block (401..800), while the first block reports the
        // background 7.
        const std::vector<std::uint8_t> buf = samples(4096, 7, {{500, sample}, {650, sample}});
        m.ProcessBuffer(buf.data(), buf.size(), 400);
        QCOMPARE(m.levels, (Levels{7, peak}));
        // Once per block at full scale, before the needle moves.
        const QStringList expected = clips ? QStringList{"needle", "clip", "needle"}
                                           : QStringList{"needle", "needle"};
        QCOMPARE(m.events, expected);
    }

    void oneRepaintPerBuffer()
    {
        // Five blocks of falling loudness: the needle moves five times, the
        // screen is painted once, and it shows what five SetLevel calls show.
        TMnVUMeter m, direct;
        m.SetBufferSize(8192);
        for (TMnVUMeter *w : {&m, &direct}) {
            // Decay 0 drops the held peak at once, so each block shows its own level even as
            // loudness falls.
            w->SetDecay(0);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        const std::vector<std::uint8_t> buf =
            samples(8192, 7, {{300, 30000}, {700, 20000}, {1100, 9000}, {1500, 3000}, {1900, 900}});
        PaintCounter paints(&m);
        m.ProcessBuffer(buf.data(), buf.size(), 400);
        // The count is read without running the event loop, so the single paint happened inside
        // ProcessBuffer even though the needle moved five times.
        QCOMPARE(paints.count, 1);
        for (int level : {30000, 20000, 9000, 3000, 900})
            direct.SetLevel(level);
        QCOMPARE(m.Position(), direct.Position());
        QCOMPARE(picture(m), picture(direct));
        // A buffer without a complete block changes nothing on screen.
        PaintCounter quiet(&m);
        // 1024 bytes hold 256 positions, short of the first block's end at 400.
        m.ProcessBuffer(buf.data(), 1024, 400);
        QCOMPARE(quiet.count, 0);
    }

    void shortBufferIsNotOverrun()
    {
        // BufferSize promises more than the buffer holds: only what it holds is read.
        RecordingMeter m;
        m.SetBufferSize(8192);
        // 3202 bytes reach the first sample of position 800, so two blocks complete even though
        // BufferSize says 8192.
        const std::vector<std::uint8_t> buf = samples(3202, 7, {{400, 5000}, {800, 6000}});
        m.ProcessBuffer(buf.data(), buf.size(), 400);
        QCOMPARE(m.levels, (Levels{5000, 6000}));
    }

    void resetKeepsThePeak()
    {
        TMnVUMeter rest;
        const QImage atRest = picture(rest);
        TMnVUMeter m;
        m.SetLevel(32767);
        // Reset returns the needle and last level to 0 but keeps PeakHold at 32767.
        m.Reset();
        QCOMPARE(m.Position(), 0);
        QCOMPARE(m.LastLevel(), 0);
        QCOMPARE(m.PeakHold(), 32767.0);
        QCOMPARE(picture(m), atRest);
        // The first block after a restart shows the held peak times k.
        m.SetLevel(100);
        // 100 is below the held peak, so the needle shows 32767 × k, which is 32716.
        QCOMPARE(m.Position(), 32716);
    }

    void needleColourShowsAtOnce()
    {
        TMnVUMeter m;
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        m.SetLevel(16384);
        const QImage before = picture(m);
        PaintCounter paints(&m);
        // The default needle is silver. Every changed pixel must go from silver to fuchsia, and
        // more than 40 must change, so the needle was redrawn and nothing else.
        m.SetNeedleColor(clFuchsia);
        QCOMPARE(paints.count, 1); // painted within the call
        const QImage after = picture(m);
        int changed = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y))
                    continue;
                ++changed;
                QCOMPARE(before.pixel(x, y) & 0xFFFFFF, rgb(clSilver));
                QCOMPARE(after.pixel(x, y) & 0xFFFFFF, rgb(clFuchsia));
            }
        }
        QVERIFY(changed > 40);
    }

    void tallMeterLeavesNoTrace()
    {
        TMnVUMeter m;
        // A 60 × 200 meter puts the arc and pivot into a narrow, tall picture.
        m.resize(60, 200);
        m.SetDecay(0);
        const QImage atRest = picture(m);
        // -20 dB: the needle stands nearly upright, inside the narrow picture.
        m.SetLevel(3277);
        const QImage moved = picture(m);
        QVERIFY(moved != atRest);
        savePicture(magnified(moved), QStringLiteral("vumeter-tall.png"));
        // Back at 0 the picture must equal the rest picture exactly, so the needle's last position
        // leaves no pixels behind; decay 0 lets it drop in one call.
        m.SetLevel(0);
        QCOMPARE(m.Position(), 0);
        QCOMPARE(picture(m), atRest);
    }

    void settersRepaintOnlyOnChange()
    {
        struct Row {
            const char *name;
            std::function<void(TMnVUMeter &)> apply;
            bool repaints;
            bool looksDifferent;
        };
        TFont font;
        font.SetColor(clSilver);
        font.SetStyle(fsBold);
        // Each row runs on a fresh meter. "same" rows pass the default value, "refused" rows pass
        // values the setter rejects, and "stored only" rows change state without drawing. Setting
        // an equal font still repaints, yet nothing looks different.
        const std::vector<Row> rows = {
            {"bevel style, same", [](TMnVUMeter &m) { m.SetBevelStyle(TMnVUMeter::bsLowered); }, false, false},
            {"bevel style", [](TMnVUMeter &m) { m.SetBevelStyle(TMnVUMeter::bsNone); }, true, true},
            {"bevel width 0 refused", [](TMnVUMeter &m) { m.SetBevelWidth(0); }, false, false},
            {"bevel width", [](TMnVUMeter &m) { m.SetBevelWidth(2); }, true, true},
            {"title, same", [](TMnVUMeter &m) { m.SetTitle(QStringLiteral("dB")); }, false, false},
            {"title", [](TMnVUMeter &m) { m.SetTitle(QStringLiteral("DB")); }, true, true},
            {"colour", [](TMnVUMeter &m) { m.SetColor(clNavy); }, true, true},
            {"scale colour 1", [](TMnVUMeter &m) { m.SetScaleColor1(clTeal); }, true, true},
            {"scale colour 2", [](TMnVUMeter &m) { m.SetScaleColor2(clTeal); }, true, true},
            {"scale colour 3, same", [](TMnVUMeter &m) { m.SetScaleColor3(clRed); }, false, false},
            {"scale colour 3", [](TMnVUMeter &m) { m.SetScaleColor3(clTeal); }, true, true},
            {"font, same, still rebuilds", [font](TMnVUMeter &m) { m.SetFont(font); }, true, false},
            {"needle colour, same", [](TMnVUMeter &m) { m.SetNeedleColor(clSilver); }, false, false},
            {"needle offset", [](TMnVUMeter &m) { m.SetNeedleOffset(40); }, true, true},
            {"scale origin", [](TMnVUMeter &m) { m.SetScaleOrigin(TMnVUMeter::soOuter); }, true, true},
            {"scale angle", [](TMnVUMeter &m) { m.SetScaleAngle(120); }, true, true},
            {"ticks", [](TMnVUMeter &m) { m.SetScaleTicks(21); }, true, true},
            {"ticks 1 refused", [](TMnVUMeter &m) { m.SetScaleTicks(1); }, false, false},
            {"main every", [](TMnVUMeter &m) { m.SetScaleTickMainEvery(5); }, true, true},
            {"main every 0 refused", [](TMnVUMeter &m) { m.SetScaleTickMainEvery(0); }, false, false},
            {"text every", [](TMnVUMeter &m) { m.SetScaleTickTextEvery(4); }, true, true},
            {"text every 0 refused", [](TMnVUMeter &m) { m.SetScaleTickTextEvery(0); }, false, false},
            {"tick 1 size", [](TMnVUMeter &m) { m.SetTick1Size(6); }, true, true},
            {"tick 2 size", [](TMnVUMeter &m) { m.SetTick2Size(10); }, true, true},
            {"first zone end", [](TMnVUMeter &m) { m.SetScalePart1(50); }, true, true},
            {"second zone end", [](TMnVUMeter &m) { m.SetScalePart2(70); }, true, true},
            {"sensitivity", [](TMnVUMeter &m) { m.SetSensitivity(-40); }, true, true},
            {"sensitivity 0 refused", [](TMnVUMeter &m) { m.SetSensitivity(0); }, false, false},
            {"top margin", [](TMnVUMeter &m) { m.SetTopMargin(20); }, true, true},
            {"log scale, same", [](TMnVUMeter &m) { m.SetLogScale(true); }, false, false},
            {"log scale", [](TMnVUMeter &m) { m.SetLogScale(false); }, true, true},
            {"decay is stored only", [](TMnVUMeter &m) { m.SetDecay(3); }, false, false},
            {"buffer size is stored only", [](TMnVUMeter &m) { m.SetBufferSize(8192); }, false, false},
            {"mode is stored only", [](TMnVUMeter &m) { m.SetMode(TMnVUMeter::mStereo); }, false, false},
            {"bits are stored only", [](TMnVUMeter &m) { m.SetBitsPerSample(8); }, false, false},
        };
        // Three passes of the event loop deliver updates that are posted while earlier ones are
        // handled.
        const auto settle = [] {
            for (int n = 0; n < 3; ++n)
                QCoreApplication::processEvents();
        };
        for (const Row &row : rows) {
            TMnVUMeter m;
            m.show();
            QVERIFY(QTest::qWaitForWindowExposed(&m));
            // Settling before counting keeps the startup paints out of the count.
            settle();
            const QImage before = picture(m);
            PaintCounter paints(&m);
            row.apply(m);
            settle();
            QVERIFY2((paints.count > 0) == row.repaints, row.name);
            QVERIFY2((picture(m) != before) == row.looksDifferent, row.name);
        }
        // Refused values leave the defaults in place: 41 ticks, main ticks every 4, text every 8,
        // sensitivity -50, and bevel width 1 even after -2.
        TMnVUMeter m;
        m.SetScaleTicks(1);
        m.SetScaleTickMainEvery(0);
        m.SetScaleTickTextEvery(0);
        m.SetSensitivity(0);
        m.SetBevelWidth(-2);
        QCOMPARE(m.ScaleTicks(), std::int16_t(41));
        QCOMPARE(m.ScaleTickMainEvery(), std::int16_t(4));
        QCOMPARE(m.ScaleTickTextEvery(), std::int16_t(8));
        QCOMPARE(m.Sensitivity(), std::int16_t(-50));
        QCOMPARE(m.BevelWidth(), 1);
    }
};

VORN_TEST(TestMnVUMeter)
#include "tst_MnVUMeter.moc"
