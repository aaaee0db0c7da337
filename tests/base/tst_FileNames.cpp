/*
 * Checks that file names go from bytes to QString and back without loss, whatever the bytes are.
 * Each row gives a path and says whether it is valid UTF-8. DecodeFileName followed by
 * EncodeFileName must return the same bytes. Valid UTF-8 must decode exactly as QFile::decodeName
 * decodes it, and other bytes must decode without U+FFFD.
 */
#include "base/FileNames.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QTest>

class TestFileNames : public QObject {
    Q_OBJECT
private slots:
    // Any bytes come back as they were; UTF-8 reads as Qt reads it.
    void bytesComeBack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ascii") << QByteArray("/home/ala/a.Vrk") << true;
        QTest::newRow("polish") << QByteArray("/home/ala/g\xc5\x82o\xc5\x9bnik.Vrk") << true;
        QTest::newRow("outside the BMP") << QByteArray("/tmp/\xf0\x9f\x94\x8a\xf0\x90\x82\x80.Vrk") << true;
        QTest::newRow("Latin-2 byte") << QByteArray("/tmp/g\xb3os.Vrk") << false;
        QTest::newRow("cut sequence") << QByteArray("/tmp/a\xc5") << false;
        QTest::newRow("overlong slash") << QByteArray("/tmp/\xc0\xaf.Vrk") << false;
        QTest::newRow("encoded surrogate") << QByteArray("/tmp/\xed\xa0\x80.Vrk") << false;
        QTest::newRow("beyond Unicode") << QByteArray("/tmp/\xf4\x90\x80\x80") << false;
        QTest::newRow("bad byte after a pair") << QByteArray("/tmp/\xf0\x90\x82\x80\xff") << false;
    }
    void bytesComeBack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        const QString name = DecodeFileName(bytes);
        QCOMPARE(EncodeFileName(name), bytes);
        // Rows marked false have no valid UTF-8 reading to compare with, so for them only the
        // absence of U+FFFD is checked.
        if (utf8)
            QCOMPARE(name, QFile::decodeName(bytes));
        else
            QVERIFY(!name.contains(QChar::ReplacementCharacter));
    }
};

VORN_TEST(TestFileNames)
#include "tst_FileNames.moc"
