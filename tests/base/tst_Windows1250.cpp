/*
 * Checks the Windows-1250 converters. Each named row must encode to its listed bytes and decode
 * back. Characters the code page lacks become '?'. All 256 byte values decode to 256 characters
 * that encode back unchanged.
 */
#include "tests/support/TestMain.h"
#include "base/Windows1250.h"

#include <QTest>

class TestWindows1250 : public QObject {
    Q_OBJECT
private slots:
    void letters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << "Vorn 1.0 ~" << QByteArray("Vorn 1.0 ~");
        QTest::newRow("polish capitals") << "ĄĆĘŁŃÓŚŹŻ" << QByteArray("\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF");
        QTest::newRow("polish small") << "ąćęłńóśźż" << QByteArray("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF");
        QTest::newRow("punctuation") << "„€”–°±" << QByteArray("\x84\x80\x94\x96\xB0\xB1");
        QTest::newRow("czech and slovak") << "ŠťžĽŕůˇ" << QByteArray("\x8A\x9D\x9E\xBC\xE0\xF9\xA1");
    }
    void letters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(EncodeWindows1250(text), bytes);
        QCOMPARE(DecodeWindows1250(bytes), text);
    }

    // One byte per UTF-16 unit, so fixed-width fields stay their width.
    void missingCharacters()
    {
        // The string has four characters but five UTF-16 units, because the last one lies outside
        // the BMP, so five bytes come out and that character gives two question marks.
        QCOMPARE(EncodeWindows1250(QStringLiteral("ä日€😀")), QByteArray("\xE4?\x80??"));
    }

    void everyByteComesBack()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = DecodeWindows1250(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(EncodeWindows1250(text), all);
        // A byte with no assigned character decodes to the code point of the same number, which
        // lets it come back on encoding.
        QCOMPARE(text.at(0x81), QChar(0x81));  // unassigned in the code page
    }
};

VORN_TEST(TestWindows1250)
#include "tst_Windows1250.moc"
