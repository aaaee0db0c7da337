#include "base/InOutError.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <cerrno>
#include <clocale>
#include <cstring>

class TestSystemErrorText : public QObject {
    Q_OBJECT
private slots:
    // What file calls return, on local, network and FUSE file systems,
    // reaches the user in Polish, never in the system's English.
    void everyReasonAFileCallGivesIsPolish_data()
    {
        QTest::addColumn<int>("code");
        for (int code : {EACCES, EPERM, ENOENT, EIO, ENOSPC, EINTR, EAGAIN, EBADF, EINVAL, EXDEV, ESPIPE, EMLINK,
                         EPIPE, ERANGE, EDEADLK, ENOLCK, ENOSYS, ENOTEMPTY, ENODATA, EOVERFLOW, EILSEQ, EOPNOTSUPP,
                         ENOTCONN, ECONNRESET, ETIMEDOUT, EHOSTDOWN, ESTALE, EREMOTEIO, ENOMEDIUM, ECANCELED,
                         EBADMSG, EUCLEAN})
            QTest::newRow(strerrorname_np(code)) << code;
    }
    void everyReasonAFileCallGivesIsPolish()
    {
        QFETCH(int, code);
        std::setlocale(LC_MESSAGES, "C");
        const QString text = SystemErrorText(code);
        QVERIFY(!text.isEmpty());
        QVERIFY2(text != QString::fromLocal8Bit(std::strerror(code)), qPrintable(text));
        QVERIFY2(!text.startsWith(QStringLiteral("błąd systemu")), qPrintable(text));
    }

    // A code no file call gives: its number and name, no English sentence.
    void anUnknownCodeIsNamedByItsNumber()
    {
        QCOMPARE(SystemErrorText(EKEYEXPIRED), QStringLiteral("błąd systemu nr %1 (EKEYEXPIRED)").arg(EKEYEXPIRED));
    }
};

VORN_TEST(TestSystemErrorText)
#include "tst_InOutError.moc"
