#pragma once
// Whole copies of files that are written over in place (a writable file in a
// folder closed to new files), kept in the user's own cache folder
// ($XDG_CACHE_HOME/vorn, 0700) from before the first new byte until the new
// contents are complete. A copy that outlives its save (the program was
// killed, or putting the old contents back failed too) is offered again at
// the next start.

#include <QByteArray>
#include <QList>
#include <QString>

class RecoveryCopy {
public:
    RecoveryCopy() = default;
    // Closes; the copy stays for the next start.
    ~RecoveryCopy();
    RecoveryCopy(const RecoveryCopy &) = delete;
    RecoveryCopy &operator=(const RecoveryCopy &) = delete;

    // A complete, synced copy of `old`, the contents of `file` (a full path)
    // before it is overwritten with `next`. False with the reason.
    bool create(const QString &file, const QByteArray &old, const QByteArray &next, QString *error);
    // The new contents are complete, or the old ones are back.
    void remove();
    QString path() const { return m_path; }

private:
    int m_fd = -1; // holds a lock: a copy in use is never offered
    int m_dirFd = -1;
    QByteArray m_name;
    QString m_path;
};

struct PendingRecovery {
    QString copy; // the copy's own path
    QString file; // the file whose old contents it holds
};

// Copies left by saves that did not end, whose file now holds neither its
// old nor its new contents; copies that are no longer needed (the file is
// whole) are removed without a word.
QList<PendingRecovery> pendingRecoveryCopies();
// Puts the old contents back (an atomic write) and removes the copy.
bool restoreRecoveryCopy(const PendingRecovery &pending, QString *error);
void discardRecoveryCopy(const PendingRecovery &pending);
