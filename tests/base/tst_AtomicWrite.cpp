#include "base/AtomicWrite.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// The names in a folder, hidden ones too.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + i % 26);
    return data;
}
} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT

private slots:
    // The disk runs out inside the last buffered bytes or before them: the
    // write must say so and the old file must stay whole.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("newSize");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("small, one write") << 300 << false;
        QTest::newRow("small, in pieces") << 300 << true;
        QTest::newRow("larger than the disk") << 40000 << false;
        QTest::newRow("larger than the disk, in pieces") << 40000 << true;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, newSize);
        QFETCH(bool, streamed);
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("doc.bin"));
        const QByteArray old("the old contents");
        writeAll(path, old);
        disk.fill();

        const QByteArray data = pattern(newSize);
        QString reason;
        bool ok;
        if (streamed) {
            AtomicFileWriter w(path);
            ok = w.open();
            for (int at = 0; ok && at < data.size(); at += 100)
                ok = w.write(data.constData() + at, qMin(100, int(data.size()) - at));
            ok = ok && w.commit();
            reason = w.errorString();
        } else {
            ok = writeFileAtomically(path, data, &reason);
        }
        QVERIFY(!ok);
        QCOMPARE(reason, qt_error_string(ENOSPC));
        QCOMPARE(readAll(path), old);
        // Nothing of the attempt is left beside it.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Pieces written together arrive in order, empty ones and more than one
    // system call takes among them; on a full disk the old file stays.
    void gatheredPieces_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("many pieces") << false;
        QTest::newRow("full disk") << true;
    }
    void gatheredPieces()
    {
        QFETCH(bool, full);
        QTemporaryDir dir;
        vorntest::TinyDisk disk;
        if (full && !disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = full ? disk.filePath(QStringLiteral("doc.bin")) : dir.filePath(QStringLiteral("doc.bin"));
        const QByteArray old("the old contents");
        writeAll(path, old);
        if (full)
            disk.fill();

        const QByteArray data = pattern(40000);
        std::vector<struct iovec> pieces;
        for (int at = 0, n = 0; at < data.size(); n = (n + 7) % 23) {
            const int take = qMin(n, int(data.size()) - at);
            pieces.push_back({const_cast<char *>(data.constData()) + at, size_t(take)});
            at += take;
        }
        QVERIFY(pieces.size() > 2 * IOV_MAX);
        AtomicFileWriter w(path);
        QVERIFY(w.open());
        QVERIFY(w.write("head", 4));
        const bool ok = w.write(pieces.data(), int(pieces.size())) && w.commit();
        if (full) {
            QVERIFY(!ok);
            QCOMPARE(w.errorString(), qt_error_string(ENOSPC));
            QCOMPARE(readAll(path), old);
        } else {
            QVERIFY2(ok, qPrintable(w.errorString()));
            QCOMPARE(readAll(path), "head" + data);
        }
    }

    void fifoAndFolderAreRefusedAtOnce_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }
    void fifoAndFolderAreRefusedAtOnce()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target"));
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            QVERIFY(QDir().mkdir(path));

        QString reason;
        QVERIFY(!writeFileAtomically(path, "data", &reason));
        QVERIFY2(reason.contains(QStringLiteral("zwykły plik")), qPrintable(reason));
        reason.clear();
        QCOMPARE(openRegularFileForReading(path, &reason), -1);
        QVERIFY2(reason.contains(QStringLiteral("zwykły plik")), qPrintable(reason));
        AppendFile recording;
        reason.clear();
        QVERIFY(!recording.create(path, &reason));
        QVERIFY(!reason.isEmpty());
        QFileInfo info(path);
        QCOMPARE(info.isDir(), !fifo);
        QVERIFY(!info.isFile());
    }

    // A writable file in a folder closed to new files is written in place;
    // when it does not fit it stays as it was.
    void writableFileInClosedFolderIsWrittenInPlace()
    {
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "old");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        vorntest::OwnCache cache;
        const QByteArray fits = pattern(5000);
        const QByteArray tooBig = pattern(30000);
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            QVERIFY(!QFile(disk.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly));
            QString reason;
            QVERIFY2(writeFileAtomically(path, fits, &reason), qPrintable(reason));
            QCOMPARE(readAll(path), fits);
            QVERIFY(!writeFileAtomically(path, tooBig, &reason));
            QCOMPARE(reason, qt_error_string(ENOSPC) + QStringLiteral(". Plik pozostał bez zmian."));
            QCOMPARE(readAll(path), fits);
        }
    }

    // A recording on a disk that runs out: the failing append is reported
    // and the file keeps only the whole buffers before it.
    void appendOnFullDiskReportsAndKeepsWholeBuffers()
    {
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("temp.raw"));
        AppendFile file;
        QString reason;
        QVERIFY2(file.create(path, &reason), qPrintable(reason));
        const QByteArray buffer = pattern(6000);
        int appended = 0;
        while (file.append(buffer.constData(), buffer.size(), &reason))
            QVERIFY(++appended < 10);
        QCOMPARE(reason, qt_error_string(ENOSPC));
        QVERIFY(appended >= 1);
        QVERIFY(file.close(&reason));
        QCOMPARE(QFileInfo(path).size(), qint64(appended) * buffer.size());
    }

    // The new file beside the old one must fit the name limit too.
    void nameAtTheSystemsLimitIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString(255, QLatin1Char('n')));
        writeAll(path, "old");
        QString reason;
        QVERIFY2(writeFileAtomically(path, "new", &reason), qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("new"));
    }

    // A save killed halfway (fork, write, SIGKILL) leaves the old file and
    // nothing beside it.
    void killedSaveLeavesNoLitter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(path, "the old contents");
        const QByteArray data = pattern(300000);
        for (int kill = 0; kill < 3; ++kill) {
            int ready[2];
            QCOMPARE(::pipe(ready), 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(ready[0]);
                AtomicFileWriter w(path);
                if (w.open() && w.write(data.constData(), data.size() / 2)) {
                    const char one = 1;
                    (void)!::write(ready[1], &one, 1);
                    ::pause();
                }
                ::_exit(1);
            }
            ::close(ready[1]);
            char got = 0;
            QCOMPARE(::read(ready[0], &got, 1), ssize_t(1));
            ::close(ready[0]);
            QCOMPARE(::kill(child, SIGKILL), 0);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status));
        }
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.bin")});
        QCOMPARE(readAll(path), QByteArray("the old contents"));
    }

    // The new file takes the old one's permissions and owner and goes
    // through a symbolic link, unnamed until complete or (file systems
    // without unnamed files) under a hidden name.
    void replacementKeepsModeOwnerAndLink_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed new file") << true;
        QTest::newRow("hidden named new file") << false;
    }
    void replacementKeepsModeOwnerAndLink()
    {
        QFETCH(bool, unnamed);
        setUnnamedNewFiles(unnamed);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.bin"));
        const QString link = dir.filePath(QStringLiteral("doc.bin"));
        writeAll(target, "old");
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(QFile::encodeName(target).constData(), vorntest::AsOrdinaryUser::kUser, gid_t(-1)), 0);
        QVERIFY(QFile::link(target, link));

        AtomicFileWriter w(link);
        QVERIFY2(w.open(), qPrintable(w.errorString()));
        QVERIFY(w.write(pattern(100000)));
        // Until the commit the old contents stay, under the old name.
        QCOMPARE(readAll(link), QByteArray("old"));
        const bool committed = w.commit();
        setUnnamedNewFiles(true);
        QVERIFY2(committed, qPrintable(w.errorString()));

        QCOMPARE(readAll(link), pattern(100000));
        QVERIFY(QFileInfo(link).isSymLink());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        if (root)
            QCOMPARE(st.st_uid, uid_t(vorntest::AsOrdinaryUser::kUser));
        QCOMPARE(namesIn(dir.path()), (QStringList{QStringLiteral("doc.bin"), QStringLiteral("real.bin")}));
    }

    // A library that writes by name (the PDF printer) gets a path into the
    // new file; in a folder closed to new files the old one is written in
    // place at commit. Without a commit the old contents stay.
    void libraryWritesThroughItsPath_data()
    {
        QTest::addColumn<bool>("closedFolder");
        QTest::addColumn<bool>("commit");
        QTest::newRow("beside the old file") << false << true;
        QTest::newRow("in place") << true << true;
        QTest::newRow("in place, dropped") << true << false;
    }
    void libraryWritesThroughItsPath()
    {
        QFETCH(bool, closedFolder);
        QFETCH(bool, commit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        writeAll(path, "old");
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                      | (closedFolder ? QFileDevice::Permissions()
                                                                      : QFileDevice::WriteOwner)));
        // Owner and group the new file gets, so only the folder decides.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), vorntest::AsOrdinaryUser::owner(),
                         vorntest::AsOrdinaryUser::group()), 0);
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), vorntest::AsOrdinaryUser::owner(), gid_t(-1)), 0);
        vorntest::OwnCache cache;
        const QByteArray data = pattern(70000);
        {
            vorntest::AsOrdinaryUser user;
            QVERIFY(user.ok());
            AtomicFileWriter w(path);
            QVERIFY2(w.openForLibrary(), qPrintable(w.errorString()));
            QCOMPARE(w.inPlace(), closedFolder);
            QFile library(w.pathForLibrary());
            QVERIFY(library.open(QIODevice::WriteOnly));
            QCOMPARE(library.write(data), data.size());
            library.close();
            struct stat st;
            QCOMPARE(::fstat(w.descriptor(), &st), 0);
            QCOMPARE(qint64(st.st_size), qint64(data.size()));
            QCOMPARE(readAll(path), QByteArray("old"));
            if (commit)
                QVERIFY2(w.commit(), qPrintable(w.errorString()));
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner));
        QCOMPARE(readAll(path), commit ? data : QByteArray("old"));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("doc.pdf")});
    }

    void appendFileIsCreatedEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.raw"));
        writeAll(path, "an earlier recording");
        AppendFile file;
        QString reason;
        QVERIFY(file.create(path, &reason));
        QVERIFY(file.append("abcd", 4, &reason));
        QVERIFY(file.close(&reason));
        QCOMPARE(readAll(path), QByteArray("abcd"));
        QVERIFY(!file.close(&reason));
    }
};

VORN_TEST(TestAtomicWrite)
#include "tst_AtomicWrite.moc"
