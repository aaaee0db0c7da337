/*
 * Checks PageChartRect and PageMMToPixels. Table-driven cases pass a resolution, a page rectangle,
 * the miniature flag, the orientation, a chart count and a 1-based index to PageChartRect, then
 * compare the returned rectangle through show() with the expected one. The tables fix how a page
 * is split. One chart fills the area inside the margins, two stack on portrait and sit side by
 * side on landscape, three make rows or columns, and four make a two-by-two grid numbered row by
 * row. Further cases pin the millimetre-to-pixel rounding, the miniature ignoring margins and
 * resolution, and saturation under absurd margins.
 */
#include "printing/U_PageLayout.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <climits>

// Lets TRect serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TRect)

namespace {

// Rectangles are compared as text, so a failing case prints all four edges of both sides without
// needing an equality operator or a QTest formatter for TRect.
QString show(const TRect &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

} // namespace

class TestPageLayout : public QObject {
    Q_OBJECT
private slots:
    void chartRect_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<TRect>("page");
        QTest::addColumn<bool>("example");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<TRect>("expected");

        // The dialog's miniature: 1-pixel gap, 2-pixel margins.
        const TRect pion(0, 0, 90, 130);
        // Worked example for pion 1/2: inside the 2-pixel margins the height runs 2..128 and its
        // middle is 65. The 1-pixel gap is taken off each side of that line, so the first chart
        // ends at 64 and the second starts at 66. Thirds of 126 fall at 44 and 86, giving 43/45
        // and 85/87.
        const TRect poziom(0, 0, 130, 90);
        struct Row { const char *name; TRect page; bool portrait; int count; int index; TRect r; };
        const Row example[] = {
            {"pion 1/1", pion, true, 1, 1, {2, 2, 88, 128}},
            {"pion 1/2", pion, true, 2, 1, {2, 2, 88, 64}},
            {"pion 2/2", pion, true, 2, 2, {2, 66, 88, 128}},
            {"pion 1/3", pion, true, 3, 1, {2, 2, 88, 43}},
            {"pion 2/3", pion, true, 3, 2, {2, 45, 88, 85}},
            {"pion 3/3", pion, true, 3, 3, {2, 87, 88, 128}},
            {"pion 1/4", pion, true, 4, 1, {2, 2, 44, 64}},
            {"pion 2/4", pion, true, 4, 2, {46, 2, 88, 64}},
            {"pion 3/4", pion, true, 4, 3, {2, 66, 44, 128}},
            {"pion 4/4", pion, true, 4, 4, {46, 66, 88, 128}},
            {"poziom 1/1", poziom, false, 1, 1, {2, 2, 128, 88}},
            {"poziom 1/2", poziom, false, 2, 1, {2, 2, 64, 88}},
            {"poziom 2/2", poziom, false, 2, 2, {66, 2, 128, 88}},
            {"poziom 1/3", poziom, false, 3, 1, {2, 2, 43, 88}},
            {"poziom 2/3", poziom, false, 3, 2, {45, 2, 85, 88}},
            {"poziom 3/3", poziom, false, 3, 3, {87, 2, 128, 88}},
            {"poziom 1/4", poziom, false, 4, 1, {2, 2, 64, 44}},
            {"poziom 2/4", poziom, false, 4, 2, {66, 2, 128, 44}},
            {"poziom 3/4", poziom, false, 4, 3, {2, 46, 64, 88}},
            {"poziom 4/4", poziom, false, 4, 4, {66, 46, 128, 88}},
        };
        // Every miniature row runs at 96 ppi with the example flag set, so the page rectangle
        // alone sizes it.
        for (const Row &r : example)
            QTest::newRow(r.name) << 96 << r.page << true << r.portrait << r.count << r.index << r.r;

        // The preview sheet at 96 ppi with 10 mm margins: 38-pixel margins, 4-pixel gap.
        const TRect portraitSheet(0, 0, 584, 784);
        // At 96 ppi the usable area of the portrait sheet is 38..546 by 38..746. Its 708-pixel
        // height halves at 392, and with 4 pixels off each side the charts end at 388 and begin at
        // 396. Thirds split at 274 and 510.
        const TRect landscapeSheet(0, 0, 784, 584);
        // Counts outside 1..4, and indexes outside 1..count, yield an all-zero rectangle.
        const Row screen[] = {
            {"96 portrait 1/1", portraitSheet, true, 1, 1, {38, 38, 546, 746}},
            {"96 portrait 1/2", portraitSheet, true, 2, 1, {38, 38, 546, 388}},
            {"96 portrait 2/2", portraitSheet, true, 2, 2, {38, 396, 546, 746}},
            {"96 portrait 1/3", portraitSheet, true, 3, 1, {38, 38, 546, 270}},
            {"96 portrait 2/3", portraitSheet, true, 3, 2, {38, 278, 546, 506}},
            {"96 portrait 3/3", portraitSheet, true, 3, 3, {38, 514, 546, 746}},
            {"96 portrait 1/4", portraitSheet, true, 4, 1, {38, 38, 288, 388}},
            {"96 portrait 2/4", portraitSheet, true, 4, 2, {296, 38, 546, 388}},
            {"96 portrait 3/4", portraitSheet, true, 4, 3, {38, 396, 288, 746}},
            {"96 portrait 4/4", portraitSheet, true, 4, 4, {296, 396, 546, 746}},
            {"96 landscape 1/2", landscapeSheet, false, 2, 1, {38, 38, 388, 546}},
            {"96 landscape 2/2", landscapeSheet, false, 2, 2, {396, 38, 746, 546}},
            {"96 landscape 1/3", landscapeSheet, false, 3, 1, {38, 38, 270, 546}},
            {"96 landscape 2/3", landscapeSheet, false, 3, 2, {278, 38, 506, 546}},
            {"96 landscape 3/3", landscapeSheet, false, 3, 3, {514, 38, 746, 546}},
            {"96 landscape 1/4", landscapeSheet, false, 4, 1, {38, 38, 388, 288}},
            {"96 landscape 2/4", landscapeSheet, false, 4, 2, {396, 38, 746, 288}},
            {"96 landscape 3/4", landscapeSheet, false, 4, 3, {38, 296, 388, 546}},
            {"96 landscape 4/4", landscapeSheet, false, 4, 4, {396, 296, 746, 546}},
            // No place on the page.
            {"count 5", portraitSheet, true, 5, 1, {0, 0, 0, 0}},
            {"count 0", portraitSheet, true, 0, 1, {0, 0, 0, 0}},
            {"index 2 of 1", portraitSheet, true, 1, 2, {0, 0, 0, 0}},
            {"index 0 of 4", portraitSheet, true, 4, 0, {0, 0, 0, 0}},
            {"index -1 of 4", landscapeSheet, false, 4, -1, {0, 0, 0, 0}},
        };
        // Default-constructed TPageMargins must come out at 38 pixels at 96 ppi here, the 10 mm
        // named in the comment above.
        for (const Row &r : screen)
            QTest::newRow(r.name) << 96 << r.page << false << r.portrait << r.count << r.index << r.r;

        // Printer resolutions: 236-pixel margins and a 24-pixel gap at 600 ppi,
        // 118 and 12 at 300 ppi, on an A4 sheet.
        QTest::newRow("600 portrait 1/2") << 600 << TRect(0, 0, 4960, 7016) << false << true << 2
                                          << 1 << TRect(236, 236, 4724, 3508 - 24);
        // A4 at 600 ppi is 4960 by 7016 pixels. The usable height 236..6780 halves at 3508, and
        // the 24-pixel gap is taken off each side of that line.
        QTest::newRow("600 portrait 2/2") << 600 << TRect(0, 0, 4960, 7016) << false << true << 2
                                          << 2 << TRect(236, 3508 + 24, 4724, 6780);
        // Landscape chart 2 of 4 is the top-right cell. The width 118..3390 halves at 1754 and the
        // height 118..2362 at 1240, each trimmed by 12 pixels.
        QTest::newRow("300 landscape 2/4") << 300 << TRect(0, 0, 3508, 2480) << false << false << 4
                                           << 2 << TRect(1754 + 12, 118, 3390, 1240 - 12);
        // The sheet measured from the paper's edge, printable area 100 pixels in.
        QTest::newRow("600 offset page") << 600 << TRect(-100, -100, 4860, 6916) << false << true
                                         << 1 << 1 << TRect(136, 136, 4624, 6680);
    }
    // The count is passed as the std::uint8_t the function takes, and every tabled count fits.
    // Margins are measured inward from the page rectangle's own edges, so the offset page's -100
    // origin plus 236 gives 136.
    void chartRect()
    {
        QFETCH(int, ppi);
        QFETCH(TRect, page);
        QFETCH(bool, example);
        QFETCH(bool, portrait);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(TRect, expected);
        const TRect r = PageChartRect(ppi, index, std::uint8_t(count), page, example, TPageMargins(),
                                      portrait);
        QCOMPARE(show(r), show(expected));
    }

    // PageMMToPixels rounds mm × ppi / 25.4 to the nearest pixel and keeps the sign. For example,
    // 10 mm at 96 ppi is 37.8, so 38, and -10 mm gives -38; 1 mm at 300 ppi is 11.8, so 12.
    void mmToPixels_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("mm");
        QTest::addColumn<int>("pixels");
        QTest::newRow("96 0") << 96 << 0 << 0;
        QTest::newRow("96 1") << 96 << 1 << 4;
        QTest::newRow("96 5") << 96 << 5 << 19;
        QTest::newRow("96 10") << 96 << 10 << 38;
        QTest::newRow("96 -10") << 96 << -10 << -38;
        QTest::newRow("300 0") << 300 << 0 << 0;
        QTest::newRow("300 1") << 300 << 1 << 12;
        QTest::newRow("300 10") << 300 << 10 << 118;
        QTest::newRow("600 1") << 600 << 1 << 24;
        QTest::newRow("600 5") << 600 << 5 << 118;
        QTest::newRow("600 10") << 600 << 10 << 236;
        QTest::newRow("1200 10") << 1200 << 10 << 472;
    }
    void mmToPixels()
    {
        QFETCH(int, ppi);
        QFETCH(int, mm);
        QFETCH(int, pixels);
        QCOMPARE(PageMMToPixels(ppi, mm), pixels);
    }

    // The miniature is the same whatever margins and resolution the page has.
    void exampleIgnoresMarginsAndResolution()
    {
        // These margins are lopsided, negative and zero, and none of them may reach the miniature.
        TPageMargins wide;
        wide.Left = 40;
        wide.Top = -7;
        wide.Right = 0;
        wide.Bottom = 100;
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(show(PageChartRect(600, i, 3, TRect(0, 0, 90, 130), true, wide, true)),
                     show(PageChartRect(96, i, 3, TRect(0, 0, 90, 130), true, TPageMargins(), true)));
    }

    // Margins are not validated: what they leave is handed on as computed,
    // and absurd ones must not overflow.
    void marginsLeavingNoRoom()
    {
        // On a 100-pixel page the right and bottom edges end at 100 - 113 = -13, so the returned
        // rectangle comes back inverted rather than clamped.
        TPageMargins m;
        m.Left = m.Top = m.Right = m.Bottom = 30; // 113 pixels at 96 ppi
        QCOMPARE(show(PageChartRect(96, 1, 1, TRect(0, 0, 100, 100), false, m, true)),
                 show(TRect(113, 113, -13, -13)));

        // With INT_MAX margins the pixel values exceed int, and the results must stop at the int
        // limits instead of wrapping.
        m.Left = m.Top = m.Right = m.Bottom = INT_MAX;
        const TRect huge = PageChartRect(1200, 1, 4, TRect(0, 0, 100, 100), false, m, true);
        QCOMPARE(huge.Left, INT_MAX);
        QCOMPARE(huge.Top, INT_MAX);
        m.Left = m.Top = m.Right = m.Bottom = INT_MIN;
        // Negative margins push the edges outward. The top saturates at INT_MIN, and the right
        // edge, the page's right minus a hugely negative margin, saturates at INT_MAX.
        const TRect negative = PageChartRect(1200, 3, 3, TRect(0, 0, 100, 100), false, m, false);
        QCOMPARE(negative.Top, INT_MIN);
        QCOMPARE(negative.Right, INT_MAX);
    }
};

VORN_TEST(TestPageLayout)
#include "tst_U_PageLayout.moc"
