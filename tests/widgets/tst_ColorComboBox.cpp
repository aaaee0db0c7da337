/*
 * Checks the colour combo box: its sixteen entries and names, the swatch colour drawn for a few of
 * them, how writing a colour selects an entry, and that choosing an entry sets the value while
 * clearing the selection does not.
 */
#include "widgets/ColorComboBox.h"
#include "tests/support/TestMain.h"

#include <QTest>

class TestColorComboBox : public QObject {
    Q_OBJECT
private slots:
    void listsTheStandardColoursWithSwatches()
    {
        TColorComboBox c;
        // "Fioletowy " keeps its trailing blank.
        const QStringList names{
            QStringLiteral("Czarny"),    QStringLiteral("Wiśniowy"),     QStringLiteral("Zielony"),
            QStringLiteral("Oliwkowy"),  QStringLiteral("Granatowy"),    QStringLiteral("Fioletowy "),
            QStringLiteral("Ciemnobłękitny"), QStringLiteral("Szary"),   QStringLiteral("Srebrny"),
            QStringLiteral("Czerwony"),  QStringLiteral("Jasnozielony"), QStringLiteral("Żółty"),
            QStringLiteral("Niebieski"), QStringLiteral("Różowy"),       QStringLiteral("Turkusowy"),
            QStringLiteral("Biały")};
        QStringList shown;
        for (int i = 0; i < c.count(); ++i)
            shown << c.itemText(i);
        // The visible item texts and the public ColorNames list must both match, in the same
        // order.
        QCOMPARE(shown, names);
        QCOMPARE(c.ColorNames, names);
        // Swatch centres: maroon, navy and aqua (TColor is $00BBGGRR).
        const QImage maroon = c.itemIcon(1).pixmap(c.iconSize()).toImage();
        // Pixel (8, 6) lies inside the 16×12 swatch, away from its one-pixel outline; index 1 is
        // maroon, 4 navy and 14 aqua in the list order.
        QCOMPARE(maroon.pixelColor(8, 6), QColor(0x80, 0, 0));
        const QImage navy = c.itemIcon(4).pixmap(c.iconSize()).toImage();
        QCOMPARE(navy.pixelColor(8, 6), QColor(0, 0, 0x80));
        const QImage aqua = c.itemIcon(14).pixmap(c.iconSize()).toImage();
        QCOMPARE(aqua.pixelColor(8, 6), QColor(0, 0xFF, 0xFF));
    }

    void writingSelects_data()
    {
        QTest::addColumn<uint>("color");
        QTest::addColumn<int>("index");
        QTest::newRow("red") << uint(clRed) << 9;
        QTest::newRow("white") << uint(clWhite) << 15;
        // An unlisted colour selects no entry (index -1) yet still reads back as the value.
        QTest::newRow("unlisted") << 0x123456u << -1;
    }
    void writingSelects()
    {
        QFETCH(uint, color);
        QFETCH(int, index);
        TColorComboBox c;
        c.SetColorValue(color);
        QCOMPARE(c.currentIndex(), index);
        QCOMPARE(uint(c.ColorValue()), color);
    }

    void choosingSetsAndClearingKeeps()
    {
        TColorComboBox c;
        c.SetColorValue(clNavy);
        // Navy is entry 4, so one step down lands on entry 5, purple.
        QTest::keyClick(&c, Qt::Key_Down);
        QCOMPARE(c.currentText(), QStringLiteral("Fioletowy "));
        QCOMPARE(c.ColorValue(), clPurple);
        c.setCurrentIndex(-1);
        QCOMPARE(c.ColorValue(), clPurple);
    }
};

VORN_TEST(TestColorComboBox)
#include "tst_ColorComboBox.moc"
