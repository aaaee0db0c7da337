#include "platform/settings/SettingsStore.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void init() { m_path = m_dir.filePath(QStringLiteral("cfg/Talvik.conf")); QFile::remove(m_path); }

    void valuesKeepTheirKindAcrossTheFile()
    {
        const QString awkward = QStringLiteral("a \"quoted\" C:\\path\nline\ttab %1 żółć end")
                                    .arg(QChar(0x01));
        {
            SettingsStore store(m_path);
            SettingsKey options = store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik"))
                                      .openKey(QStringLiteral("1.0"))
                                      .openKey(QStringLiteral("Options"));
            options.writeString(QStringLiteral("TempDir"), QStringLiteral("/tmp"));
            options.writeString(QStringLiteral("Awkward \"name\""), awkward);
            options.writeExpandString(QStringLiteral("Home"), QStringLiteral("$HOME/x"));
            options.writeInteger(QStringLiteral("Low"), INT32_MIN);
            options.writeInteger(QStringLiteral("High"), INT32_MAX);
            options.writeBinary(QStringLiteral("Blob"), QByteArray("\x00\xff\x10", 3));
            store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU"))
                .writeString(QStringLiteral("MRUList"), QString());
            store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Signal"));
            store.commit();
        }
        const QString text = QString::fromUtf8(readAll(m_path));
        QVERIFY(text.contains(QStringLiteral("[SOFTWARE\\Brenholt\\Talvik\\1.0\\Options]\n")));
        QVERIFY(text.contains(QStringLiteral("[SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU]\n")));
        QVERIFY(text.contains(QStringLiteral("[SOFTWARE\\Brenholt\\Talvik\\1.0\\Signal]\n")));
        QVERIFY(text.contains(QStringLiteral("\"TempDir\"=string:\"/tmp\"\n")));
        QVERIFY(text.contains(QStringLiteral("\"High\"=dword:2147483647\n")));
        QVERIFY(text.contains(QStringLiteral("żółć")));

        SettingsStore again(m_path);
        QCOMPARE(again.skippedLines(), 0);
        const auto options = again.root().findKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Options"));
        QVERIFY(options);
        QCOMPARE(options->valueNames(),
                 QStringList({"TempDir", "Awkward \"name\"", "Home", "Low", "High", "Blob"}));
        QCOMPARE(options->readString(QStringLiteral("Awkward \"name\"")), awkward);
        QCOMPARE(options->valueKind(QStringLiteral("Home")), SettingKind::ExpandString);
        QCOMPARE(options->readString(QStringLiteral("Home")), QStringLiteral("$HOME/x"));
        QCOMPARE(options->readInteger(QStringLiteral("Low")), INT32_MIN);
        QCOMPARE(options->value(QStringLiteral("Blob"))->bytes, QByteArray("\x00\xff\x10", 3));
        QVERIFY(again.root().findKey(QStringLiteral("SOFTWARE\\Brenholt\\Talvik\\1.0\\Signal")));
        QVERIFY(!again.root().findKey(QStringLiteral("SOFTWARE\\Other")));
    }

    void namesIgnoreCaseAndKeepTheirSpelling()
    {
        SettingsStore store(m_path);
        SettingsKey key = store.root().openKey(QStringLiteral("SOFTWARE\\Brenholt"));
        key.writeString(QStringLiteral("MRUList"), QStringLiteral("ab"));
        SettingsKey same = store.root().openKey(QStringLiteral("software")).openKey(QStringLiteral("BRENHOLT"));
        QCOMPARE(same.readString(QStringLiteral("mrulist")), QStringLiteral("ab"));
        same.writeString(QStringLiteral("mrulist"), QStringLiteral("abc"));
        QCOMPARE(key.valueNames(), QStringList{QStringLiteral("MRUList")});
        store.commit();
        const QByteArray text = readAll(m_path);
        QVERIFY(text.contains("[SOFTWARE\\Brenholt]\n\"MRUList\"=string:\"abc\"\n"));
    }

    void readingAValueOfAnotherKind()
    {
        SettingsStore store(m_path);
        SettingsKey key = store.root().openKey(QStringLiteral("K"));
        key.writeInteger(QStringLiteral("Number"), 5);
        key.writeString(QStringLiteral("Text"), QStringLiteral("12"));
        key.writeString(QStringLiteral("WithNul"), QStringLiteral("abc") + QChar(0) + QStringLiteral("def"));
        QCOMPARE(key.readString(QStringLiteral("Missing")), QString());
        QCOMPARE(key.readString(QStringLiteral("WithNul")), QStringLiteral("abc"));
        QVERIFY(!key.valueKind(QStringLiteral("Missing")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, key.readString(QStringLiteral("Number")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, key.readInteger(QStringLiteral("Text")));
        QVERIFY_THROWS_EXCEPTION(SettingsError, key.readInteger(QStringLiteral("Missing")));
    }

    void fileChangesOnlyOnCommitOfAWrite()
    {
        {
            SettingsStore store(m_path);
            store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("A"), 1);
        }
        QVERIFY(!QFile::exists(m_path)); // dropped without commit

        SettingsStore store(m_path);
        store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("A"), 1);
        store.commit();
        const QByteArray before = readAll(m_path);
        SettingsStore reader(m_path);
        reader.root().findKey(QStringLiteral("K"))->readInteger(QStringLiteral("A"));
        reader.commit();
        QCOMPARE(readAll(m_path), before);
    }

    void damagedLinesAreSkippedAndKeptInABackup()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        const QByteArray original = "# hand edited\n"
                                    "[A\\B]\n"
                                    "\"Good\"=dword:7\n"
                                    "\"Unsigned\"=dword:4294967295\n"
                                    "\"Broken\"=dword:seven\n"
                                    "\"Open=string:\"x\n"
                                    "\"Odd\"=qword:1\n"
                                    "[Unclosed\n"
                                    "\"Lost\"=dword:1\n"
                                    "[C]\n"
                                    "\"Text\"=string:\"caf\\u00e9\"\n";
        writeAll(m_path, original);
        SettingsStore store(m_path);
        QCOMPARE(store.skippedLines(), 5);
        SettingsKey ab = store.root().openKey(QStringLiteral("A\\B"));
        QCOMPARE(ab.valueNames(), QStringList({"Good", "Unsigned"}));
        QCOMPARE(ab.readInteger(QStringLiteral("Unsigned")), -1);
        QCOMPARE(store.root().openKey(QStringLiteral("C")).readString(QStringLiteral("Text")),
                 QStringLiteral("café"));
        ab.writeInteger(QStringLiteral("Good"), 8);
        store.commit();
        QCOMPARE(readAll(m_path + QStringLiteral(".bak")), original);
        QCOMPARE(SettingsStore(m_path).skippedLines(), 0);
    }

    void failuresAreReported()
    {
        // A file where the folder should be: cannot be created, whoever runs this.
        const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
        writeAll(blocker, "x");
        SettingsStore store(blocker + QStringLiteral("/Talvik.conf"));
        store.root().openKey(QStringLiteral("K")).writeInteger(QStringLiteral("A"), 1);
        try {
            store.commit();
            QFAIL("commit succeeded");
        } catch (const SettingsError &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(blocker));
        }
        // A folder where the file should be cannot be read.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("folder.conf"))));
        QVERIFY_THROWS_EXCEPTION(SettingsError, SettingsStore(m_dir.filePath(QStringLiteral("folder.conf"))));
    }
};

VORN_TEST(TestSettingsStore)
#include "tst_SettingsStore.moc"
