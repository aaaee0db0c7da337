/*
 * Checks the recent-files manager: newest-first ordering, case-insensitive merging and a ten-entry
 * limit, the numbered entries it appends to a menu, what a chosen entry reports, what happens when
 * the menu is destroyed first, and how the list is written to and read back from a settings store.
 */
#include "widgets/MRUManager.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Turns a menu's actions into their texts, with "-" for a separator, so whole menus can be
// compared as lists.
QStringList menuTexts(const QMenu &menu)
{
    QStringList texts;
    for (QAction *a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}
} // namespace

class TestMRUManager : public QObject {
    Q_OBJECT
private slots:
    void addOrdersAndMerges()
    {
        TMRUManager m;
        m.Add("/d/X.pol", 0);
        m.Add("/d/Y.pol", 0);
        m.Add("/d/Z.pol", 0);
        QCOMPARE(m.Strings(), (QStringList{"/d/Z.pol", "/d/Y.pol", "/d/X.pol"}));
        // Same name in other letter case moves up, spelt as just added.
        m.Add("/d/x.POL", 0);
        QCOMPARE(m.Strings(), (QStringList{"/d/x.POL", "/d/Z.pol", "/d/Y.pol"}));
        // Ten more names push out all older ones: the list holds at most ten, newest first.
        for (int i = 0; i < 10; ++i)
            m.Add(QStringLiteral("/n/%1").arg(i), 0);
        QCOMPARE(m.Strings().size(), 10);
        QCOMPARE(m.Strings().first(), QStringLiteral("/n/9"));
        QCOMPARE(m.Strings().last(), QStringLiteral("/n/0"));
    }

    void menuEntries()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("Za&koncz"));
        TMRUManager m;
        m.SetRecentMenu(&menu);
        QCOMPARE(menuTexts(menu), QStringList{"Za&koncz"});
        m.Add("/d/X.pol", 0);
        m.Add("/d/R&D.pol", 0);
        // A separator is added only because the menu already had an action; the "&" in the file
        // name is doubled so it shows literally instead of marking a shortcut, and entries are
        // numbered from the newest.
        QCOMPARE(menuTexts(menu),
                 (QStringList{"Za&koncz", "-", "&1 /d/R&&D.pol", "&2 /d/X.pol"}));
        for (int i = 1; i <= 10; ++i)
            m.Add(QStringLiteral("/n/%1").arg(i), 0);
        const QStringList texts = menuTexts(menu);
        // Ten files plus the original action and the separator make 12 actions; after &9 the tenth
        // entry uses &A.
        QCOMPARE(texts.size(), 12);
        QCOMPARE(texts.at(2), QStringLiteral("&1 /n/10"));
        QCOMPARE(texts.at(10), QStringLiteral("&9 /n/2"));
        QCOMPARE(texts.at(11), QStringLiteral("&A /n/1"));

        QMenu empty;
        TMRUManager alone;
        alone.SetRecentMenu(&empty);
        alone.Add("/d/X.pol", 0);
        // With no earlier actions in the menu, no separator is added.
        QCOMPARE(menuTexts(empty), QStringList{"&1 /d/X.pol"});
    }

    void choosingAnEntryReportsItAndKeepsTheList()
    {
        QMenu menu;
        TMRUManager m;
        m.SetRecentMenu(&menu);
        m.Add("/d/X.pol", 7);
        m.Add("/d/Y.pol", 0);
        QString name, caption;
        long data = -1;
        m.OnClick = [&](QObject *sender, const QString &n, const QString &c, long d) {
            QCOMPARE(sender, &m);
            name = n;
            caption = c;
            data = d;
            m.Add(n, d); // a handler may change the list while its entry runs
        };
        // The menu holds only the two entries, so index 1 is the older one, X, carrying the data 7
        // it was added with; the caption is the entry text, number included.
        menu.actions().at(1)->trigger();
        QCOMPARE(name, QStringLiteral("/d/X.pol"));
        QCOMPARE(caption, QStringLiteral("&2 /d/X.pol"));
        QCOMPARE(data, 7L);
        QCOMPARE(menuTexts(menu), (QStringList{"&1 /d/X.pol", "&2 /d/Y.pol"}));
        // Runs pending deferred deletions now, so anything the rebuild inside the handler
        // scheduled for deletion is freed before the menu is triggered again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        m.Add("/d/Y.pol", 0);
        m.OnClick = [&](QObject *, const QString &n, const QString &, long) { name = n; };
        menu.actions().at(1)->trigger();
        QCOMPARE(name, QStringLiteral("/d/X.pol"));
        // This handler does not add the name back, so the list keeps its order: choosing an entry
        // alone does not move it to the top.
        QCOMPARE(m.Strings(), (QStringList{"/d/Y.pol", "/d/X.pol"}));
    }

    void menuGoneBeforeTheManager()
    {
        TMRUManager m;
        {
            QMenu menu;
            m.SetRecentMenu(&menu);
            m.Add("/d/X.pol", 0);
        }
        // The menu took its entries with it; the manager must not touch them.
        QCOMPARE(m.RecentMenu(), static_cast<QMenu *>(nullptr));
        m.Add("/d/Y.pol", 0);
        // Capacity 1 keeps only the newest name, Y.
        m.SetCapacity(1);
        QCOMPARE(m.Strings(), QStringList{"/d/Y.pol"});
        QMenu next;
        m.SetRecentMenu(&next);
        // Setting a new menu fills it from the current list at once.
        QCOMPARE(menuTexts(next), QStringList{"&1 /d/Y.pol"});
    }

    void keptInTheSettingsStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.conf");
        {
            SettingsStore store(path);
            SettingsKey parent = store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0");
            TMRUManager first;
            first.LoadFromSettings(parent);
            QVERIFY(first.Strings().isEmpty());
            first.SaveToSettings(parent);
            // An empty list is still saved, as an empty string of string kind.
            QCOMPARE(parent.openKey("RecentFilesMRU").valueKind("MRUList"),
                     std::optional<SettingKind>(SettingKind::String));
            QCOMPARE(parent.openKey("RecentFilesMRU").readString("MRUList"), QString());

            TMRUManager m;
            for (const char *name : {"/d/X.pol", "/d/Y.pol", "/d/Z.pol"})
                m.Add(name, 0);
            m.SaveToSettings(parent);
            store.commit();
        }
        SettingsStore store(path);
        SettingsKey key = store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0\\RecentFilesMRU");
        // Each stored name gets a letter value, a for the newest; MRUList lists the letters in
        // order.
        QCOMPARE(key.readString("MRUList"), QStringLiteral("abc"));
        QCOMPARE(key.readString("a"), QStringLiteral("/d/Z.pol"));
        QCOMPARE(key.readString("c"), QStringLiteral("/d/X.pol"));
        SettingsKey parent = store.root().openKey("SOFTWARE\\Brenholt\\Talvik\\1.0");
        TMRUManager next;
        next.LoadFromSettings(parent);
        QCOMPARE(next.Strings(), (QStringList{"/d/Z.pol", "/d/Y.pol", "/d/X.pol"}));

        // Fewer entries: stale letters stay in the key unread.
        TMRUManager one;
        one.Add("/d/W.pol", 0);
        one.SaveToSettings(parent);
        QCOMPARE(key.readString("MRUList"), QStringLiteral("a"));
        QCOMPARE(key.readString("c"), QStringLiteral("/d/X.pol"));
    }

    void damagedStoredListIsSkipped()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("settings.conf"));
        SettingsKey parent = store.root().openKey("1.0");
        SettingsKey key = parent.openKey("RecentFilesMRU");
        key.writeString("MRUList", "qbzc");
        key.writeString("q", "/d/Q.pol");
        key.writeInteger("b", 4); // wrong kind
        key.writeString("c", "");  // empty; "z" is missing
        TMRUManager m;
        m.LoadFromSettings(parent);
        // Only letters whose value is a non-empty string are loaded: q survives, while b (an
        // integer), c (empty) and z (missing) are dropped.
        QCOMPARE(m.Strings(), QStringList{"/d/Q.pol"});

        // A list value of the wrong kind loads nothing, and loading replaces it with an empty
        // string.
        key.writeInteger("MRUList", 3);
        TMRUManager wrong;
        wrong.LoadFromSettings(parent);
        QVERIFY(wrong.Strings().isEmpty());
        QCOMPARE(key.valueKind("MRUList"), std::optional<SettingKind>(SettingKind::String));
        QCOMPARE(key.readString("MRUList"), QString());
    }
};

VORN_TEST(TestMRUManager)
#include "tst_MRUManager.moc"
