/*
 * Keeps a newest-first list of names with user data, shows it as numbered actions at the end of a
 * menu, and stores it below its own settings key. Each of SetCapacity, SetRecentMenu and Add ends
 * in rebuild, which removes the actions it made before and adds fresh ones, so the menu follows
 * m_entries. A click only reports through OnClick and leaves the list as it is.
 */
#include "widgets/MRUManager.h"

#include "platform/settings/SettingsStore.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {
const QString keyName = QStringLiteral("RecentFilesMRU");
const QString listName = QStringLiteral("MRUList");
} // namespace

TMRUManager::TMRUManager(QObject *parent) : QObject(parent) {}

void TMRUManager::SetCapacity(int capacity)
{
    // A negative capacity counts as 0, which empties the list and its menu entries.
    m_capacity = std::max(capacity, 0);
    if (int(m_entries.size()) > m_capacity)
        m_entries.erase(m_entries.begin() + m_capacity, m_entries.end());
    rebuild();
}

void TMRUManager::SetRecentMenu(QMenu *menu)
{
    clearMenuEntries();
    m_menu = menu;
    rebuild();
}

void TMRUManager::Add(const QString &name, long userData)
{
    // Only the first match is removed: Add keeps names unique without regard to case, so there is
    // at most one.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            m_entries.erase(it);
            break;
        }
    }
    m_entries.insert(m_entries.begin(), Entry{name, userData});
    if (int(m_entries.size()) > m_capacity)
        m_entries.erase(m_entries.begin() + m_capacity, m_entries.end());
    rebuild();
}

QStringList TMRUManager::Strings() const
{
    QStringList names;
    for (const Entry &e : m_entries)
        names << e.name;
    return names;
}

QString TMRUManager::captionFor(int position, const QString &name)
{
    // Positions 0 to 8 get accelerators 1 to 9, position 9 gets A and 10 gets B; with the default
    // capacity of 10 the last entry reads "&A ...".
    const QChar accel = position < 9 ? QChar('1' + position) : QChar('A' + (position - 9));
    // A "&" inside a path is shown as itself, not as an accelerator.
    QString shown = name;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QLatin1Char('&') + accel + QLatin1Char(' ') + shown;
}

void TMRUManager::clearMenuEntries()
{
    for (const QPointer<QAction> &a : m_actions) {
        if (!a)
            continue; // went with its menu
        if (m_menu)
            m_menu->removeAction(a);
        a->deleteLater(); // may be the entry whose click is running
    }
    m_actions.clear();
}

void TMRUManager::rebuild()
{
    clearMenuEntries();
    if (!m_menu || m_entries.empty())
        return;
    // Checked after clearMenuEntries, so the separator is added only when the menu has items of
    // its own.
    if (!m_menu->actions().isEmpty())
        m_actions.push_back(m_menu->addSeparator());
    for (int i = 0; i < int(m_entries.size()); ++i) {
        const Entry entry = m_entries[std::size_t(i)];
        const QString caption = captionFor(i, entry.name);
        QAction *a = m_menu->addAction(caption);
        // Entry and caption are copied into the handler, so a click reports the values its action
        // was built with.
        connect(a, &QAction::triggered, this, [this, entry, caption] {
            if (OnClick)
                OnClick(this, entry.name, caption, entry.userData);
        });
        m_actions.push_back(a);
    }
}

void TMRUManager::LoadFromSettings(SettingsKey &parent)
{
    SettingsKey key = parent.openKey(keyName);
    QString letters;
    try {
        letters = key.readString(listName);
    } catch (const SettingsError &) {
        // After a failed read letters stays empty and nothing is loaded.
        key.writeString(listName, QString());
    }
    // Each add goes on top, so the last letter is added first.
    for (int i = letters.size() - 1; i >= 0; --i) {
        try {
            const QString name = key.readString(QString(letters.at(i)));
            if (!name.isEmpty())
                Add(name, 0);
        } catch (const SettingsError &) {
        }
    }
}

void TMRUManager::SaveToSettings(SettingsKey &parent) const
{
    SettingsKey key = parent.openKey(keyName);
    QString letters;
    for (int i = 0; i < int(m_entries.size()); ++i) {
        // Letters run from 'a' upward, the top entry being 'a'.
        const QString letter(QChar(97 + i));
        key.writeString(letter, m_entries[std::size_t(i)].name);
        letters += letter;
    }
    key.writeString(listName, letters);
}
