/*
 * Tests TVrkFile's reading and writing of documents, and IsValidDocFile, against files built byte
 * by byte, damaged files and failing systems. Two global hooks make failures happen on cue: a
 * replaced operator new that throws std::bad_alloc for large allocations once a budget is spent,
 * and a replaced read that fails with EIO for one chosen inode. Tests arm each hook just around
 * the call they probe and disarm it before any check. The builders le16, le32, leDouble,
 * blankPadded, header and record produce the on-disk layout: a 332-byte header (16-byte signature,
 * 8-byte date, 256-byte title, 50-byte comment, 2-byte series count), then per series a 58-byte
 * record head and 16 bytes per point.
 */
#include "document/U_VrkPlik.h"
#include "base/InOutError.h"
#include "tests/support/SeriesFixtures.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Running out of memory on cue: while armed, allocations of at least
// g_bigAllocation bytes fail once g_bigAllocationsLeft of them have been made.
namespace {
// Threshold in bytes. 0 disarms the hook.
std::size_t g_bigAllocation = 0;
// Number of big allocations still allowed before the next one fails.
int g_bigAllocationsLeft = 0;
} // namespace

void *operator new(std::size_t size)
{
    // The counter is tested before it is decremented. With 0 left the first big allocation fails;
    // with 1 left the first succeeds and the second fails. Smaller allocations are never refused.
    if (g_bigAllocation != 0 && size >= g_bigAllocation && g_bigAllocationsLeft-- <= 0)
        throw std::bad_alloc();
    // A zero-byte request still gets a non-null block, because operator new must return one.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both plain and sized delete free with std::free, matching the std::malloc above, since either
// form may be called.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// A disk with a bad sector, or a share that went away: while set, reads of
// the file with this inode fail with EIO.
namespace {
ino_t g_unreadableInode = 0;
} // namespace

// Defined with C linkage under the C library's name, so calls to read that resolve to it come
// here. Only descriptors of the marked inode are refused.
extern "C" ssize_t read(int fd, void *buffer, size_t size)
{
    struct stat st;
    // fstat on each read identifies the file by inode, so it does not matter which descriptor or
    // path opened it.
    if (g_unreadableInode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == g_unreadableInode) {
        errno = EIO;
        return -1;
    }
    // Goes straight to the system call, since calling read would come back into this function.
    return ssize_t(::syscall(SYS_read, fd, buffer, size));
}

namespace {

// ------------------------------------------------- documents made by hand

QByteArray le16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray le32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray leDouble(double d)
{
    // memcpy carries the double's exact bits, so NaN payloads and -0 are written as they are.
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return QByteArray(b, 8);
}

QByteArray blankPadded(const QByteArray &bytes, int width)
{
    // Cuts to the width or pads with spaces. For example, "Pusty" at width 256 gives 5 bytes plus
    // 251 blanks, the same padding the file's fixed text fields get.
    return bytes.left(width) + QByteArray(qMax(0, width - int(bytes.size())), ' ');
}

const QByteArray kSignature("VORN SYSTEM V1.0");

QByteArray header(const QByteArray &title, const QByteArray &comment, quint16 count, double date = 45000.5)
{
    // 16 + 8 + 256 + 50 + 2 = 332 bytes. The default date is the value readingRule expects to read
    // back.
    return kSignature + leDouble(date) + blankPadded(title, 256) + blankPadded(comment, 50) + le16(count);
}

QByteArray pointBytes(const std::vector<TAngleLevel> &pts)
{
    QByteArray out;
    for (const auto &p : pts)
        out += leDouble(p.Angle) + leDouble(p.Level);
    return out;
}

QByteArray record(const QByteArray &nameField, qint32 color, const std::vector<TAngleLevel> &pts)
{
    // A 50-byte name, the colour, the point count, then 16 bytes per point, so a record is 58 +
    // 16·n bytes.
    return blankPadded(nameField, 50) + le32(color) + le32(qint32(pts.size())) + pointBytes(pts);
}

// A record that announces `declared` points.
QByteArray recordHead(const QByteArray &name, qint32 color, qint32 declared)
{
    // No points follow, so a test can append fewer points than declared or none at all.
    return blankPadded(name, 50) + le32(color) + le32(declared);
}

// ------------------------------------------------------------- chart side

// Bit for bit, so NaN and -0 count too.
bool samePoints(const std::vector<TAngleLevel> &a, const std::vector<TAngleLevel> &b)
{
    // Empty vectors are compared by size alone, so memcmp is never handed their data pointers.
    return a.size() == b.size()
        && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TAngleLevel)) == 0);
}

// A chart nobody listens to, whose series may take points in whole.
class SilentOwner : public TSeriesOwner {
public:
    bool HearsChanges() const override { return false; }
};

// Series i of a made-up document: n points of its own.
std::vector<TAngleLevel> madePoints(int doc, int series, int n)
{
    std::vector<TAngleLevel> out;
    for (int k = 0; k < n; ++k)
        out.push_back({doc * 1000.0 + series * 100 + k, -k - 0.5 * series});
    return out;
}

// ---------------------------------------------------------------- helpers

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Returns a copy of the EInOutError the call threw, or nullopt if it returned normally. Any other
// exception goes through to the caller.
template <typename F> std::optional<EInOutError> errorOf(F f)
{
    try {
        f();
    } catch (const EInOutError &e) {
        return e;
    }
    return std::nullopt;
}

QString samplePath(const QString &name)
{
    // Files written here stay after the run, unlike those in a QTemporaryDir, so the sample
    // documents can be inspected.
    const QString dir = vorntest::outputDir() + QStringLiteral("/document");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Root may write anything; act as an ordinary user while that matters.
class AsOrdinaryUser {
public:
    // Only a root process changes its ids. The group comes first, because once the user id is no
    // longer 0 the groups can no longer be changed. The saved ids stay 0, so the destructor can
    // take root back.
    AsOrdinaryUser()
    {
        if (geteuid() == 0)
            m_dropped = setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
    }
    ~AsOrdinaryUser()
    {
        // The order is reversed: the user id returns to 0 first, which is what allows the group to
        // be restored.
        if (m_dropped && setresuid(0, 0, 0) == 0)
            (void)setresgid(0, 0, 0);
    }
    // True whenever the process is not root, whether it gave up root here or never had it. Tests
    // skip when this is false.
    bool active() const { return geteuid() != 0; }

private:
    bool m_dropped = false;
};

// A folder everyone may use, so it still works after AsOrdinaryUser.
struct OpenFolder {
    QTemporaryDir dir;
    // 0x7777 sets every read, write and execute flag, for owner, user, group and other, in Qt's
    // permission flags.
    OpenFolder() { QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)); }
    QString file(const QString &name) const { return dir.filePath(name); }
};

// Three points shared by many tests. A count of 3 after a load or a failed read means these points
// were kept.
const std::vector<TAngleLevel> kPointsA = {{0, -3}, {15, -4.5}, {30, -6.25}};

} // namespace

class TestVrkFile : public QObject {
    Q_OBJECT
private slots:
    void pathParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << "/home/ala/Pomiary/kolumna.Vrk" << "/home/ala/Pomiary/" << "kolumna.Vrk";
        QTest::newRow("root folder") << "/a.Vrk" << "/" << "a.Vrk";
        QTest::newRow("name only") << "a.Vrk" << "" << "a.Vrk";
        QTest::newRow("folder only") << "Pomiary/" << "Pomiary/" << "";
        // Only '/' separates folders. A backslash stays part of the name.
        QTest::newRow("backslash is a letter here") << "/x/a\\b.Vrk" << "/x/" << "a\\b.Vrk";
    }
    void pathParts()
    {
        QFETCH(QString, path);
        CountingOwner g;
        // Constructing a TVrkFile only splits the path. Dir keeps its trailing slash, the document
        // starts new and empty, and nothing is created on disk.
        TVrkFile f(&g, path);
        QTEST(f.Dir, "dir");
        QTEST(f.FileName, "name");
        QVERIFY(f.IsNew);
        QVERIFY(f.Title().isEmpty() && f.Comment().isEmpty());
        QCOMPARE(f.SaveDate(), 0.0);
        QCOMPARE(f.SeriesCount(), 0);
        QVERIFY(!QFile::exists(path));
    }

    void chartWithoutSeries()
    {
        const QString path = samplePath(QStringLiteral("no-series.Vrk"));
        CountingOwner g;
        TVrkFile f(&g, path);
        f.SetTitle(QStringLiteral("Pusty"));
        f.SetComment(QStringLiteral("Nieznany"));
        f.Save();
        // The chart shows the hourglass for the save, and takes it away.
        QCOMPARE(g.waits, 1);
        QCOMPARE(g.waiting, 0);
        const QByteArray bytes = readAll(path);
        // A chart without series is just the 332-byte header with a count of 0.
        QCOMPARE(bytes.size(), 332);
        // The comparison starts at byte 24, past the signature and the save date, because the date
        // changes with every save.
        QCOMPARE(bytes.mid(24), header("Pusty", "Nieznany", 0).mid(24));

        CountingOwner back;
        TVrkFile r(&back, path);
        // After the load the title is on the owner, while the comment stays on the file object.
        QVERIFY(r.Load());
        QCOMPARE(back.SeriesCount(), 0);
        QCOMPARE(back.Title(), QStringLiteral("Pusty"));
        QCOMPARE(r.Comment(), QStringLiteral("Nieznany"));
    }

    // The whole file against one made by hand; then what comes back.
    void layoutAndReadBack()
    {
        const QString path = samplePath(QStringLiteral("ids-0-2-5.Vrk"));
        QString title;
        QByteArray titleBytes;
        // The title grows past 300 characters, and titleBytes grows alongside with the bytes the
        // file is expected to hold for the same text. Only the first 256 bytes are written.
        for (int i = 0; title.size() < 300; ++i) {
            title += QStringLiteral("Charakterystyka głośnika nr %1; ").arg(i);
            titleBytes += "Charakterystyka g\xB3o\x9Cnika nr " + QByteArray::number(i) + "; ";
        }
        title.truncate(300);

        // Negative zero, NaN and minus infinity must survive the round trip bit for bit.
        const std::vector<TAngleLevel> odd = {{-0.0, std::numeric_limits<double>::quiet_NaN()},
                                              {720.5, -std::numeric_limits<double>::infinity()}};
        CountingOwner g;
        g.SetTitle(title);
        TSeries *s0 = g.Series(0);
        s0->Name = QStringLiteral("Zażółć gęślą jaźń");
        s0->SetPoints(kPointsA.data(), int(kPointsA.size()));
        TSeries *s2 = g.Series(2);
        s2->Name = QStringLiteral("ŁÓDŹ – pusta");
        s2->SetColor(0x00FF8000);
        TSeries *s5 = g.Series(5);
        s5->SetColor(0x80000005);  // a system colour keeps its high bit
        // The line style is not stored in the file. It reads back as psSolid below.
        s5->SetStyle(psDash);
        s5->SetPoints(odd.data(), int(odd.size()));

        TVrkFile f(&g, path);
        f.SetTitle(g.Title());
        f.SetComment(QStringLiteral("Nieznany"));
        const double before = NowAsOleDate();
        f.Save();
        const double after = NowAsOleDate();

        // Three records for ids 0, 2 and 5, in that order. Series 0 is expected with clRed, its
        // colour was never set, and the unnamed series 5 is expected under the name "Series 5".
        QByteArray expected = header(titleBytes.left(256), "Nieznany", 3)
                            + record("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1", int(clRed), kPointsA)
                            + record("\xA3\xD3" "D\x8F \x96 pusta", 0x00FF8000, {})
                            + record("Series 5", qint32(0x80000005), odd);
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.left(16), kSignature);
        QCOMPARE(bytes.mid(24).toHex(' '), expected.mid(24).toHex(' '));
        double date;
        // The date is the 8 bytes after the 16-byte signature. It must fall between the clock
        // readings taken around Save.
        const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + 16);
        std::memcpy(&date, &bits, 8);
        QVERIFY2(date >= before && date <= after, qPrintable(QString::number(date, 'f', 8)));

        CountingOwner back;
        TVrkFile r(&back, path);
        QVERIFY(r.Load());
        QCOMPARE(r.SaveDate(), date);
        QCOMPARE(r.SeriesCount(), 3);
        // Read back, the title is the 256 stored characters with blanks at the ends trimmed.
        QCOMPARE(back.Title(), title.left(256).trimmed());
        // Ids are not stored, so the three series come back numbered 0, 1 and 2.
        QCOMPARE(ids(back), (std::vector<int>{0, 1, 2}));
        QCOMPARE(back.Series(0)->Name, s0->Name);
        QVERIFY(samePoints(points(*back.Series(0)), kPointsA));
        QCOMPARE(back.Series(1)->Name, s2->Name);
        QCOMPARE(back.Series(1)->Count, 0);
        QCOMPARE(back.Series(1)->Color(), TColor(0x00FF8000));
        QCOMPARE(back.Series(2)->Color(), TColor(0x80000005));
        QCOMPARE(back.Series(2)->Style(), psSolid);
        QVERIFY(samePoints(points(*back.Series(2)), odd));
    }

    // Title 256 characters, comment and names 50; blanks around are lost.
    void textFields_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("readTitle");
        QTest::addColumn<QString>("readName");
        const QString long300 = QString(300, QLatin1Char('t'));
        const QString long60 = QStringLiteral("ą").repeated(60);
        // Longer text is cut to the field width in characters: 256 for the title, 50 for names and
        // the comment.
        QTest::newRow("too long") << long300 << long60 << long300.left(256) << long60.left(50);
        QTest::newRow("blanks around") << "  Środek\t " << " Środek" << "Środek" << "Środek";
        QTest::newRow("empty") << "" << "" << "" << "";
        // Trimming leaves U+00A0 in place at either end.
        QTest::newRow("no-break space is kept") << "\u00A0x\u00A0" << "\u00A0y" << "\u00A0x\u00A0" << "\u00A0y";
        // Each character the file's encoding cannot hold becomes one '?'. The euro sign is kept.
        QTest::newRow("not in the code page") << "日本 €" << "日" << "?? €" << "?";
    }
    void textFields()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.Vrk"));
        CountingOwner g;
        g.Series(0)->Name = name;
        TVrkFile f(&g, path);
        f.SetTitle(title);
        // The name column is reused as the comment, so the 50-character rule is checked on the
        // comment too.
        f.SetComment(name);
        f.Save();

        CountingOwner back;
        TVrkFile r(&back, path);
        // Load's result is not checked here. The row checks the texts.
        r.Load();
        QTEST(r.Title(), "readTitle");
        QTEST(back.Title(), "readTitle");
        QTEST(back.Series(0)->Name, "readName");
        QTEST(r.Comment(), "readName");
    }

    void readingRule()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.Vrk"));
        QByteArray name("G\xB3o\x9Cnik A");  // eight characters
        // A NUL ends the name. The bytes after it, up to the end of the 50-byte field, must not be
        // read.
        name += '\0';
        for (int i = 0; i < 41; ++i)
            name += char(0xC0 + i);
        // The title has control characters at both ends and more text after a NUL. The reader
        // stops at the NUL and trims characters at or below the blank, but keeps 0x7F.
        QByteArray title("\x01\t Tytu\xB3 \x7F\x1F");
        title += '\0';
        title += "reszta";
        // The comment is built with an explicit length so that its NUL really reaches the file.
        // The text after the NUL is dropped.
        writeBytes(path, header(title, QByteArray("Komentarz\0ukryty", 16), 1)
                             + record(name, 0x0000FF00, kPointsA) + "bytes after the last record");
        CountingOwner g;
        TVrkFile f(&g, path);
        QVERIFY(f.Load());
        QCOMPARE(f.Title(), QStringLiteral("Tytuł \x7F"));
        QCOMPARE(f.Comment(), QStringLiteral("Komentarz"));
        // The stored date is read unchanged. 45000.5 is header()'s default.
        QCOMPARE(f.SaveDate(), 45000.5);
        QCOMPARE(g.Series(0)->Name, QStringLiteral("Głośnik A"));
        QCOMPARE(g.Series(0)->Color(), TColor(0x0000FF00));
        QVERIFY(samePoints(points(*g.Series(0)), kPointsA));
        QCOMPARE(g.SeriesCount(), 1);
    }

    // Reading stops at the fault; what was read stays, earlier points of a
    // series whose points were not read stay too.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("seriesCount");
        QTest::addColumn<QString>("name0");
        QTest::addColumn<int>("points0");
        const QByteArray h1 = header("Tytu\xB3", "", 1);
        const QByteArray h2 = header("Tytu\xB3", "", 2);
        const std::vector<TAngleLevel> two = {{1, 2}, {3, 4}};
        // Each row starts from a chart titled "przed" whose series 0 is "Stara" with 3 points. The
        // last columns give what is left after the failure.
        QTest::newRow("signature only") << kSignature << int(EInOutError::EndOfFile) << "przed" << 1 << "Stara" << 3;
        // 331 bytes: the title is read, but the 2-byte count is cut.
        QTest::newRow("count cut") << h1.left(331) << int(EInOutError::EndOfFile) << "Tytuł" << 1 << "Stara" << 3;
        QTest::newRow("name cut") << h1 + "Nowa" << int(EInOutError::EndOfFile) << "Tytuł" << 1 << "Stara" << 3;
        // Count 2 with only one record: the first record is applied in full before the end of the
        // file is reached, and the chart has two series.
        QTest::newRow("record missing") << h2 + record("Nowa", 0, two) << int(EInOutError::EndOfFile) << "Tytuł" << 2
                                        << "Nowa" << 2;
        // Four points are announced and two are present. The name is taken, but the series keeps
        // its old 3 points.
        QTest::newRow("points cut") << h1 + recordHead("Nowa", 0, 4) + pointBytes(two)
                                    << int(EInOutError::EndOfFile) << "Tytuł" << 1 << "Nowa" << 3;
        // A negative point count is BadData, not EndOfFile.
        QTest::newRow("point count below 0") << h1 + recordHead("Nowa", 0, -1) << int(EInOutError::BadData) << "Tytuł"
                                             << 1 << "Nowa" << 3;
        // Even with the largest int32 count announced, the reader reports EndOfFile when the two
        // real points run out.
        QTest::newRow("point count far beyond the file")
            << h1 + recordHead("Nowa", 0, 0x7FFFFFFF) + pointBytes(two) << int(EInOutError::EndOfFile) << "Tytuł" << 1
            << "Nowa" << 3;
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.Vrk"));
        writeBytes(path, bytes);
        CountingOwner g;
        g.SetTitle(QStringLiteral("przed"));
        g.Series(0)->Name = QStringLiteral("Stara");
        g.Series(0)->SetPoints(kPointsA.data(), 3);
        TVrkFile f(&g, path);
        const auto error = errorOf([&] { f.Load(); });
        QVERIFY(error);
        QTEST(int(error->ErrorKind()), "kind");
        // The wait cursor is shown once and taken away, even though Load threw.
        QCOMPARE(g.waits, 1);
        QCOMPARE(g.waiting, 0);
        QVERIFY2(error->Message().contains(path), qPrintable(error->Message()));
        // what() carries the same message, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error->what()), error->Message());
        QTEST(g.Title(), "title");
        QTEST(g.SeriesCount(), "seriesCount");
        QTEST(g.Series(0)->Name, "name0");
        QTEST(g.Series(0)->Count, "points0");
    }

    // The system's reason for a failed read comes in Polish, as every
    // other reason does, not in Qt's English.
    void readErrorIsWordedInPolish()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.Vrk"));
        writeBytes(path, header("x", "", 1) + record("Seria", 0, kPointsA));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        CountingOwner g;
        TVrkFile f(&g, path);
        // The hook is armed only for the Load and disarmed before any check, since a failing check
        // leaves the slot early.
        g_unreadableInode = st.st_ino;
        const auto error = errorOf([&] { f.Load(); });
        g_unreadableInode = 0;
        QVERIFY(error);
        QCOMPARE(error->ErrorKind(), EInOutError::ReadFailed);
        // The system's text for EIO follows the path, worded like the program's other messages.
        QCOMPARE(error->Message(), QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(path, SystemErrorText(EIO)));
    }

    void loadMissingFile()
    {
        CountingOwner g;
        // The folder does not exist, so opening fails and the message ends with the system's text
        // for a missing file.
        TVrkFile f(&g, QStringLiteral("/nonexistent-folder/a.Vrk"));
        const auto error = errorOf([&] { f.Load(); });
        QVERIFY(error);
        QCOMPARE(error->ErrorKind(), EInOutError::OpenFailed);
        QCOMPARE(error->Message(), QStringLiteral("Nie można otworzyć pliku \"/nonexistent-folder/a.Vrk\": "
                                                  "Brak pliku lub katalogu"));
    }

    void isValidDocFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("told"); // %1 for the path
        const QByteArray doc = header("x", "", 0);
        const QString noDocument = QStringLiteral("\"%1\" nie jest prawidłowym plikiem programu Vorn.");
        QTest::newRow("document") << "a.Vrk" << doc << true << QString();
        // Only the 16-byte signature is checked: a bare signature is accepted, while 10 bytes are
        // not.
        QTest::newRow("signature only") << "a.Vrk" << kSignature << true << QString();
        QTest::newRow("10 bytes") << "a.Vrk" << kSignature.left(10) << false << noDocument;
        QTest::newRow("empty") << "a.Vrk" << QByteArray() << false << noDocument;
        // An empty name means no file is created, so the path does not exist.
        QTest::newRow("missing") << "" << QByteArray() << false
                                 << "Nie można otworzyć pliku \"%1\": Brak pliku lub katalogu";
        QTest::newRow("folder") << "folder" << QByteArray() << false
                                << "Nie można otworzyć pliku \"%1\": to nie jest zwykły plik";
        // The signature differs only in the case of one letter, so matching is case-sensitive. The
        // name's markup and quotes must appear in the message as they are.
        QTest::newRow("one letter in lower case")
            << "<b>zły \"plik\".Vrk" << QByteArray("VORN SYSTEM v1.0") + doc.mid(16) << false << noDocument;
    }
    void isValidDocFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QString path = dir.filePath(name.isEmpty() ? QStringLiteral("missing.Vrk") : name);
        if (name == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else if (!name.isEmpty())
            writeBytes(path, bytes);

        // The reason is pre-filled to show that a valid file clears it.
        QString reason = QStringLiteral("left from before");
        QTEST(IsValidDocFile(path, &reason), "valid");
        // Without a reason pointer the answer must be the same.
        QTEST(IsValidDocFile(path), "valid");
        // Every refusal is for the user, with the error box's text.
        QFETCH(QString, told);
        QCOMPARE(reason, told.isEmpty() ? told : told.arg(path));
    }

    // A write-protected document opens; only saving over it is refused,
    // and it stays as it was.
    void readOnlyDocument()
    {
        OpenFolder folder;
        const QString path = folder.file(QStringLiteral("chroniony.Vrk"));
        const QByteArray original = header("Chroniony", "Nieznany", 1) + record("A", 0xFF, kPointsA);
        writeBytes(path, original);
        // Read-only for everyone. Root could still write to it, hence the switch to an ordinary
        // user below.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        AsOrdinaryUser user;
        if (!user.active())
            QSKIP("cannot give up root's right to write anything");
        QString reason;
        QVERIFY(IsValidDocFile(path, &reason));
        CountingOwner g;
        TVrkFile f(&g, path);
        // Loading needs only read access.
        QVERIFY(f.Load());
        QCOMPARE(g.Series(0)->Count, 3);
        f.SetTitle(QStringLiteral("Zmieniony"));
        const auto error = errorOf([&] { f.Save(); });
        QVERIFY(error);
        QCOMPARE(error->ErrorKind(), EInOutError::OpenFailed);
        QCOMPARE(error->Message(), QStringLiteral("Nie można zapisać pliku \"%1\": %2")
                                       .arg(path, SystemErrorText(EACCES)));
        QCOMPARE(readAll(path), original);
        // No temporary or backup file is left beside the document.
        QCOMPARE(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"chroniony.Vrk"});
        QVERIFY(reason.isEmpty());
    }

    // A save that fails part-way keeps the previous document and leaves no
    // half-written file behind.
    void failedSaveKeepsPreviousDocument()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.Vrk"));
        CountingOwner g;
        g.Series(0)->SetPoints(kPointsA.data(), 3);
        TVrkFile f(&g, path);
        f.SetComment(QStringLiteral("pierwszy"));
        f.Save();
        const QByteArray previous = readAll(path);
        // Kept to check further down that a later save over the file leaves its permissions as
        // they are.
        const auto permissions = QFile::permissions(path);

        // 20000 points are 320000 bytes, far above the 64 KiB file-size limit set next.
        std::vector<TAngleLevel> many(20000, TAngleLevel{1, 2});
        g.Series(1)->SetPoints(many.data(), int(many.size()));
        f.SetComment(QStringLiteral("drugi"));
        rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 64 * 1024;
        // SIGXFSZ would end the process when the limit is passed. Ignored, the write fails with
        // EFBIG instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto error = errorOf([&] { f.Save(); });
        // The limit and the handler are restored before any check, since a failing check leaves
        // the slot early.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(error);
        QCOMPARE(error->ErrorKind(), EInOutError::WriteFailed);
        QVERIFY2(error->Message().contains(SystemErrorText(EFBIG)), qPrintable(error->Message()));
        // The partly written save must not replace the previous file.
        QCOMPARE(readAll(path), previous);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.Vrk"});

        // Saved over, the document keeps its permissions.
        QVERIFY(QFile::setPermissions(path, permissions | QFileDevice::ReadOther | QFileDevice::WriteGroup));
        f.Save();
        QCOMPARE(QFile::permissions(path), permissions | QFileDevice::ReadOther | QFileDevice::WriteGroup);
        // 332 header + 2 × 58 record heads + 16 × (3 + 20000) points = 320496 bytes, so the whole
        // document is written once the limit is gone.
        QCOMPARE(readAll(path).size(), 332 + 2 * 58 + 16 * (3 + 20000));
    }

    void tooManySeries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.Vrk"));
        const QByteArray previous = header("stary", "", 0);
        writeBytes(path, previous);
        CountingOwner g;
        g.Series(-1);  // no place in a file, and not counted
        for (int id = 65535; id >= 0; --id)  // descending: each new series goes to the front
            g.CreateSeries(id);
        TVrkFile f(&g, path);
        const auto error = errorOf([&] { f.Save(); });
        QVERIFY(error);
        QCOMPARE(error->ErrorKind(), EInOutError::TooLarge);
        QCOMPARE(error->Message(),
                 QStringLiteral("Nie można zapisać pliku \"%1\": dokument ma 65536 serii, a plik programu Vorn mieści "
                                "najwyżej 65535.")
                     .arg(path));
        // The file written before keeps its bytes.
        QCOMPARE(readAll(path), previous);

        // A series below 0 is not written, so the count matches the records.
        CountingOwner h;
        h.Series(-3);
        h.Series(1);
        TVrkFile small(&h, path);
        small.Save();
        const QByteArray bytes = readAll(path);
        // Only series 1 is written, 332 + 58 bytes, and the count at offset 330 is 1.
        QCOMPARE(bytes.size(), 332 + 58);
        QCOMPARE(bytes.mid(330, 2), le16(1));
    }

    // Documents loaded one after another into one chart, series growing and
    // shrinking between them: each series holds exactly its own points,
    // whether the chart listens (told of every point) or not (the reader
    // hands storage from series to series).
    void reloadingOneChart()
    {
        QTemporaryDir dir;
        // Point counts per series for each document. The second document has one more series than
        // the others and swaps which series are empty and which are large.
        const std::vector<std::vector<int>> sizes = {{5, 0, 700}, {2, 900, 0, 4}, {5, 0, 700}};
        QStringList paths;
        for (int d = 0; d < int(sizes.size()); ++d) {
            QByteArray bytes = header("T", "", quint16(sizes[d].size()));
            for (int i = 0; i < int(sizes[d].size()); ++i)
                bytes += record("S", int(clRed), madePoints(d, i, sizes[d][i]));
            paths << dir.filePath(QStringLiteral("d%1.Vrk").arg(d));
            writeBytes(paths.last(), bytes);
        }
        SilentOwner silent;
        CountingOwner counting;
        for (TSeriesOwner *g : {static_cast<TSeriesOwner *>(&silent), static_cast<TSeriesOwner *>(&counting)}) {
            // One TVrkFile is reused. Only FileName changes, since all the documents lie in the
            // same folder as paths[0].
            TVrkFile f(g, paths[0]);
            for (int d = 0; d < int(sizes.size()); ++d) {
                f.FileName = QFileInfo(paths[d]).fileName();
                // Reset before each load, so only this load's notifications are counted.
                counting.changes = 0;
                QVERIFY(f.Load());
                int points = 0;
                for (int i = 0; i < int(sizes[d].size()); ++i) {
                    QVERIFY2(samePoints(::points(*g->Series(i)), madePoints(d, i, sizes[d][i])),
                             qPrintable(QStringLiteral("document %1, series %2").arg(d).arg(i)));
                    points += sizes[d][i];
                }
                if (g == &counting) // a clear per series and a report per point (the title once)
                    QCOMPARE(counting.changes, (d == 0 ? 1 : 0) + int(sizes[d].size()) + points);
            }
        }
    }

    // Saved again, a document is the same bytes after its date, series of
    // many points and of few alike.
    void loadedAndSavedAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.Vrk"));
        // Point counts on either side of 256, one of 5000, and an empty series.
        const std::vector<int> sizes = {300, 0, 2, 5000, 256, 255};
        QByteArray bytes = header("Kolumna", "Pomiar", quint16(sizes.size()));
        for (int i = 0; i < int(sizes.size()); ++i)
            bytes += record("S" + QByteArray::number(i), 0x00102030 + i, madePoints(0, i, sizes[i]));
        writeBytes(path, bytes);
        CountingOwner g;
        TVrkFile f(&g, path);
        f.Load();
        // Saved under a new name in the same folder.
        f.FileName = QStringLiteral("b.Vrk");
        f.Save();
        // Everything after the date must come out identical to the bytes that were read.
        QCOMPARE(readAll(dir.filePath(f.FileName)).mid(24).toHex(), bytes.mid(24).toHex());
    }

    // The comment read is written back; the date is that of the last save.
    void savedAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.Vrk"));
        writeBytes(path, header("T", "Pomiar w komorze \xB3", 0, 100.25));
        CountingOwner g;
        TVrkFile f(&g, path);
        f.IsNew = false;
        f.Load();
        QCOMPARE(f.SaveDate(), 100.25);
        for (int i = 0; i < 2; ++i) {
            f.SetTitle(g.Title());
            const double before = NowAsOleDate();
            f.Save();
            const QByteArray bytes = readAll(path);
            // The comment field starts at 16 + 8 + 256 = 280. The comment read is written back
            // unchanged on each of the two saves.
            QCOMPARE(bytes.mid(280, 50), blankPadded("Pomiar w komorze \xB3", 50));
            double date;
            const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + 16);
            std::memcpy(&date, &bits, 8);
            QVERIFY(date >= before && date <= NowAsOleDate());
            // SaveDate keeps the date read from the file, 100.25, while the file gets the time of
            // each save.
            QCOMPARE(f.SaveDate(), 100.25);
        }
    }

    // A save onto a disk that runs out, within the last buffered bytes or
    // long before: the save fails with the system's reason and the old
    // document stays whole and readable.
    void fullDiskKeepsTheDocument_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("small document") << 3;
        // 2000 points are 32000 bytes of points alone.
        QTest::newRow("larger than the disk") << 2000;
    }
    void fullDiskKeepsTheDocument()
    {
        QFETCH(int, points);
        vorntest::TinyDisk disk;
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("pomiar.Vrk"));
        {
            CountingOwner g;
            g.Series(0)->SetPoints(kPointsA.data(), 3);
            TVrkFile f(&g, path);
            // Written in its own scope, before the disk is filled, as the document that must
            // survive.
            f.Save();
        }
        const QByteArray previous = readAll(path);
        // From here on the disk has no free space.
        disk.fill();

        CountingOwner g;
        TVrkFile f(&g, path);
        f.Load();
        std::vector<TAngleLevel> more(size_t(points), TAngleLevel{5, -1});
        g.Series(1)->SetPoints(more.data(), points);
        const auto error = errorOf([&] { f.Save(); });
        QVERIFY2(error, "the save reported success");
        QCOMPARE(error->ErrorKind(), EInOutError::WriteFailed);
        QCOMPARE(error->Message(), QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(path, SystemErrorText(ENOSPC)));
        QCOMPARE(readAll(path), previous);
        // The old document still validates and loads with its single series.
        QVERIFY(IsValidDocFile(path));
        CountingOwner again;
        TVrkFile reader(&again, path);
        QVERIFY(reader.Load());
        QCOMPARE(again.SeriesCount(), 1);
    }

    // A FIFO or a folder where the document should be: refused at once, and
    // left as it is. The FIFO is told (the user named something that is no
    // file); a folder names no document.
    void notARegularFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }
    void notARegularFile()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rura.Vrk"));
        // Opening a FIFO for reading waits until a writer appears, so a reader that opened it like
        // a file would hang the test.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            QVERIFY(QDir().mkdir(path));
        QString reason;
        QVERIFY(!IsValidDocFile(path, &reason));
        QCOMPARE(reason, QStringLiteral("Nie można otworzyć pliku \"%1\": to nie jest zwykły plik").arg(path));
        CountingOwner g;
        TVrkFile f(&g, path);
        const auto loadError = errorOf([&] { f.Load(); });
        QVERIFY(loadError);
        QCOMPARE(loadError->ErrorKind(), EInOutError::OpenFailed);
        QCOMPARE(loadError->Message(), QStringLiteral("Nie można otworzyć pliku \"%1\": to nie jest zwykły plik").arg(path));
        g.Series(0)->SetPoints(kPointsA.data(), 3);
        const auto saveError = errorOf([&] { f.Save(); });
        QVERIFY(saveError);
        QCOMPARE(saveError->ErrorKind(), EInOutError::OpenFailed);
        QCOMPARE(saveError->Message(), QStringLiteral("Nie można zapisać pliku \"%1\": to nie jest zwykły plik").arg(path));
        QFileInfo info(path);
        // Neither the load nor the save replaced the FIFO or the folder with a file.
        QVERIFY(!info.isFile());
        QCOMPARE(info.isDir(), !fifo);
    }

    // The user may write the document but not its folder: it is saved in
    // place, and a save that would not fit leaves it as it was.
    void writableDocumentInAClosedFolder()
    {
        vorntest::TinyDisk disk; // its root folder belongs to root, mode 0755
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString path = disk.filePath(QStringLiteral("wspólny.Vrk"));
        const QByteArray original = header("Wspólny", "Nieznany", 1) + record("A", 0xFF, kPointsA);
        writeBytes(path, original);
        // The file now belongs to uid and gid 65534, the ids AsOrdinaryUser switches to, while the
        // folder stays root's. The user can write the file but can create nothing beside it.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        vorntest::OwnCache cache;

        AsOrdinaryUser user;
        if (!user.active())
            QSKIP("cannot give up root's right to write anything");
        CountingOwner g;
        TVrkFile f(&g, path);
        QVERIFY(f.Load());
        std::vector<TAngleLevel> more(200, TAngleLevel{7, -2});
        g.Series(1)->SetPoints(more.data(), 200);
        // 200 more points fit, so the save happens in place and reads back with them.
        f.Save();
        {
            CountingOwner again;
            TVrkFile reader(&again, path);
            QVERIFY(reader.Load());
            QCOMPARE(again.Series(1)->Count, 200);
        }
        const QByteArray saved = readAll(path);
        std::vector<TAngleLevel> tooMany(2000, TAngleLevel{7, -2});
        g.Series(2)->SetPoints(tooMany.data(), 2000);
        const auto error = errorOf([&] { f.Save(); });
        QVERIFY(error);
        // A failure while saving in place says that the file was left unchanged.
        QCOMPARE(error->Message(), QStringLiteral("Błąd zapisu pliku \"%1\": %2. Plik pozostał bez zmian.")
                                       .arg(path, SystemErrorText(ENOSPC)));
        QCOMPARE(readAll(path), saved);
        // No other file was created in the folder.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("wspólny.Vrk")});
    }

    // Memory runs out while a document loads, for the point buffer or for
    // the series' own storage: the reader's input/output error, never a raw
    // std::bad_alloc, and what was read before stays.
    void outOfMemoryWhileLoading_data()
    {
        QTest::addColumn<int>("allowed");
        QTest::newRow("point buffer") << 0;
        QTest::newRow("series storage") << 1;
    }
    void outOfMemoryWhileLoading()
    {
        QFETCH(int, allowed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("duży.Vrk"));
        // 5000 points are 80000 bytes, the threshold set below. The first series' 3 points stay
        // far under it.
        const std::vector<TAngleLevel> big(5000, TAngleLevel{1, 2});
        writeBytes(path, header("Duży", "", 2) + record("A", 0xFF, kPointsA) + record("B", 0xFF00, big));
        CountingOwner g;
        TVrkFile f(&g, path);
        std::optional<EInOutError> error;
        try {
            // With allowed 0 the first allocation of 80000 bytes or more fails, which is the point
            // buffer. With 1 the buffer is allocated and the series' own storage fails.
            g_bigAllocation = big.size() * sizeof(TAngleLevel);
            g_bigAllocationsLeft = allowed;
            error = errorOf([&] { f.Load(); });
        } catch (const std::bad_alloc &) {
            // Disarmed before QFAIL leaves the slot, so that later allocations are not refused.
            g_bigAllocation = 0;
            QFAIL("a raw std::bad_alloc left the reader");
        }
        // Disarmed before any check, for the same reason.
        g_bigAllocation = 0;
        QVERIFY(error);
        // Running out of memory is reported as TooLarge, while series 0 keeps its 3 points and
        // series 1 has its name but no points.
        QCOMPARE(error->ErrorKind(), EInOutError::TooLarge);
        QVERIFY2(error->Message().contains(path), qPrintable(error->Message()));
        QCOMPARE(g.Series(0)->Count, 3);
        QCOMPARE(g.Series(1)->Name, QStringLiteral("B"));
        QCOMPARE(g.Series(1)->Count, 0);
    }
};

VORN_TEST(TestVrkFile)
#include "tst_U_VrkPlik.moc"
