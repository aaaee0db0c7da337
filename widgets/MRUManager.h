#pragma once
// Recent-files list shown as numbered entries at the end of a menu, newest
// first. The list can be kept in the settings store below a key of its own.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class SettingsKey;

class TMRUManager : public QObject {
    Q_OBJECT
public:
    explicit TMRUManager(QObject *parent = nullptr);

    int Capacity() const { return m_capacity; }
    // Names beyond a smaller capacity drop off the bottom.
    void SetCapacity(int capacity);

    QMenu *RecentMenu() const { return m_menu.data(); }
    void SetRecentMenu(QMenu *menu);

    // A name already listed (compared without regard to case) moves to the
    // top and takes the new spelling; any other goes on top, and names beyond
    // the capacity drop off the bottom.
    void Add(const QString &name, long userData);
    // Top first.
    QStringList Strings() const;

    // Choosing an entry; the list stays as it is.
    std::function<void(QObject *sender, const QString &recentName, const QString &caption,
                       long userData)>
        OnClick;

    // Below parent's key "RecentFilesMRU": "MRUList" holds one letter per
    // entry, top first, and a value named by each letter holds its name.
    // Loading adds the stored names; unreadable or empty ones are skipped and
    // a "MRUList" of the wrong kind is reset to empty.
    void LoadFromSettings(SettingsKey &parent);
    void SaveToSettings(SettingsKey &parent) const;

    static QString captionFor(int position, const QString &name);

private:
    struct Entry {
        QString name;
        long userData;
    };
    void rebuild();
    void clearMenuEntries();

    int m_capacity = 10;
    // The menu and its entries may go before the manager does.
    QPointer<QMenu> m_menu;
    std::vector<Entry> m_entries;
    std::vector<QPointer<QAction>> m_actions;
};
