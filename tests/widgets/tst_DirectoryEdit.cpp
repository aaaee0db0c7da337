/*
 * Checks the browse button: it passes the prompt and the typed folder to the folder chooser and
 * shows the answer, or keeps the typed text when the answer is empty.
 */
#include "widgets/DirectoryEdit.h"
#include "tests/support/TestMain.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

class TestDirectoryEdit : public QObject {
    Q_OBJECT
private slots:
    void browseAsksAndShowsTheChoice_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("chosen") << "/home/user/pomiary" << "/home/user/pomiary";
        QTest::newRow("cancelled") << "" << "/tmp";
    }
    void browseAsksAndShowsTheChoice()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        TDirectoryEdit e;
        e.DialogText = QStringLiteral("Wybierz katalog");
        QTest::keyClicks(e.Edit(), "/tmp");
        QString prompt, start;
        // Replacing ChooseFolder records what the edit asks and avoids a modal dialog; the row
        // supplies the answer, where an empty string means cancelled.
        e.ChooseFolder = [&](QWidget *, const QString &p, const QString &s) {
            prompt = p;
            start = s;
            return answer;
        };
        QTest::mouseClick(e.BrowseButton(), Qt::LeftButton);
        QCOMPARE(prompt, QStringLiteral("Wybierz katalog"));
        QCOMPARE(start, QStringLiteral("/tmp"));
        QCOMPARE(e.Text(), shown);
    }
};

VORN_TEST(TestDirectoryEdit)
#include "tst_DirectoryEdit.moc"
