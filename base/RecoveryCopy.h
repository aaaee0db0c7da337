#pragma once
// Whole copies of files that are written over in place (a writable file in a
// folder closed to new files), kept in the user's own cache folder
// ($XDG_CACHE_HOME/vorn, 0700) from before the first new byte until the new
// contents are complete. A copy that outlives its save (the program was
// killed, or putting the old contents back failed too) is offered again at
// the next start, as long as the file is still the one that was torn: the
// same file (its inode and birth time), each of its pages holding either its
// old or its new contents. Once it is whole, gone, replaced or written otherwise
// (a later save, by this program or any other), the copy is retired.
//
// Copies an earlier version left (no identity, only a hash of the new
// contents) are offered while their file is neither its old nor its new
// contents and was made before the copy; any later save of it by this
// program retires them, and they restore only into a regular file of the
// user's own with no other name.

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

    // A complete, synced copy of `old`, the contents of `file` (a full path,
    // open as fileFd) before it is overwritten with `next`. False with the
    // reason.
    bool create(const QString &file, int fileFd, const QByteArray &old, const QByteArray &next, QString *error);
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
    QString copy;    // the copy's own path
    QString file;    // the file whose old contents it holds
    QString problem; // why the file could not be checked; empty when it is torn
};

// Copies left by saves that did not end whose file is still torn, or could
// not be checked (the reason in `problem`). Copies no longer needed are
// removed without a word; one whose file another program is saving right
// now is left for the next start.
QList<PendingRecovery> pendingRecoveryCopies();
// Puts the old contents back into the very file that was saved (opened
// without following a link, the same inode and birth time), written in place
// as a save is, and removes the copy. False with the reason; the copy then
// stays.
bool restoreRecoveryCopy(const PendingRecovery &pending, QString *error);
void discardRecoveryCopy(const PendingRecovery &pending);
// A save of the file (a full path) has ended well: the copies of it that an
// earlier version left go. They recorded neither which file it was nor the
// new contents' pages, so no check tells a later save from their torn one.
void retireEarlierCopiesOf(const QString &file);
