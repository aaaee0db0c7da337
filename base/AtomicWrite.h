#pragma once
// File writes that tell the truth about the disk.
//
// A replacing write leaves either the old file or the whole new one: the new
// bytes go to a file beside the old one (without a name where the file system
// allows it, so a killed program leaves nothing behind), are written, flushed
// and synced, and only then take its name. A failure on the way (a full disk among them)
// reports the system's reason and leaves the old file as it was.
//
// Only regular files are opened, replaced or appended to: a FIFO would block
// the program and a device would swallow the data.

#include <QByteArray>
#include <QString>

struct iovec;

// Opens an existing regular file for reading without blocking on a FIFO.
// Returns the descriptor (close-on-exec), or -1 with the reason in *error.
int openRegularFileForReading(const QString &path, QString *error);
// All that fd holds, read from its start; false with the reason (one too
// large for the memory among them).
bool readWholeFile(int fd, QByteArray *bytes, QString *reason);

// Replaces a file with new contents written in pieces.
//
// The file is found through the kernel, so its rules on following symbolic
// links apply (a link another user planted in a sticky folder is refused);
// a link to a file that does not exist is refused, not replaced. A file the
// user may not write is not replaced either. The new file is private until
// it is complete and then takes the old one's owner, mode, ACL and user
// attributes; a call that cannot set them fails the write.
//
// Where the old file must be written over in place (the folder cannot take
// a new file, the file has other hard links, or its owner cannot be kept),
// a whole copy of it goes to the user's cache folder first (RecoveryCopy.h)
// and comes back when the new contents cannot be completed; the error then
// says what became of the old file. Such saves of one file take turns (a
// lock on the file), so it ends as one save's whole contents. A hidden new
// file stays locked while it is written, and only unlocked ones that a
// killed save left are removed.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString &path);
    // Without a commit the old file stays and the new bytes are dropped.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Each returns false with the reason in errorString(); after a failure
    // the writer only waits to be destroyed.
    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // The pieces one after another, in as few system calls as they allow
    // (the system makes better use of one large write than of many).
    bool write(const struct iovec *pieces, int count);
    bool commit();

    // For a library that writes a file by name itself: open() for it, then
    // the path it is to write (open, write, close) before commit. Where the
    // contents go over the old file in place, the library writes into an
    // unnamed file of the temporary folder first. Without /proc, where an
    // unnamed file has no path, its files are named (hidden, private), as
    // every new file is then.
    bool openForLibrary();
    QString pathForLibrary() const;
    // The file the library writes, open for reading and writing, between
    // open and commit: for checking what it wrote.
    int descriptor() const { return m_sideFd >= 0 ? m_sideFd : m_fd; }

    QString errorString() const { return m_error; }
    // Commit writes over the old file in place.
    bool inPlace() const { return m_inPlace; }

private:
    bool fail(const QString &reason);
    bool failErrno(int code);
    bool failMoved();
    bool failOnOldFile(int code);
    bool openOnce();
    bool resolve();
    bool openInPlace();
    int createTemporary();
    void dropTemporary();
    bool takeOldAttributes();
    bool setMode(unsigned mode);
    bool copyExtendedAttributes();
    void removeStaleTemporaries();
    bool flushBuffer();
    bool commitInPlace();
    bool finish();
    void abandon();
    QByteArray tempPrefix() const;
    int linkAs(const QByteArray &name);
    bool takeSideFile();
    void dropSideFile();

    QString m_path;
    int m_dirFd = -1; // the folder of the file that gets the contents
    QByteArray m_folder; // its path
    QByteArray m_name; // the file's name in it (a symbolic link's target)
    int m_oldFd = -1; // the old file as the kernel resolved it
    bool m_exists = false;
    unsigned m_oldMode = 0;
    unsigned m_oldUid = 0;
    unsigned m_oldGid = 0;
    QByteArray m_temp; // a named new file's name in the folder
    int m_tempLock = -1; // holds its lock after its descriptor is closed
    QString m_error;
    QByteArray m_buffer;
    int m_fd = -1;
    int m_sideFd = -1; // what a library wrote for an in-place commit
    QByteArray m_sideName; // its path, where it has one
    bool m_noProc = false; // new files need names: an unnamed one could get none
    bool m_inPlace = false;
    bool m_unnamed = false; // no name until commit links it
    bool m_failed = false;
    bool m_moved = false; // failed as another file took the name meanwhile
    bool m_done = false;
};

// Tests turn this off to try the hidden named file that file systems without
// unnamed files get; on by default.
void setUnnamedNewFiles(bool allowed);

// Tests: asked before each piece of an in-place write (the new contents, or
// the old ones going back) for an errno to fail it with, as a disk that runs
// out half-way would; 0 lets it through. None by default.
void setInPlaceWriteFault(int (*fault)(bool restoring, qint64 offset));

// Writes every byte (with pwrite from *at on, when given, moving it), or
// fails with the errno in *code; a write that takes nothing is a full disk.
bool writeFully(int fd, const char *data, qint64 size, int *code, qint64 *at = nullptr);
// Reads up to n bytes from `at` on (fewer only at the end of the file) into
// `into`; -1 with the errno in *code.
qint64 readFully(int fd, char *into, qint64 n, qint64 at, int *code);

// In-place writes of one file take turns: takes the lock they hold on it,
// waiting a while for another program's; false with the reason.
bool lockForWritingInPlace(int fd, QString *reason);
// Writes data over the file from its first byte (the old contents going
// back when `restoring`), cuts it to that length and syncs; returns the
// errno that stopped it, or 0.
int writeOverFile(int fd, const QByteArray &data, bool restoring);

// Creates the missing folders of the path, then replaces the file with data.
// On failure returns false with the reason in *error (when given); the old
// file is then untouched.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// A file created empty and then appended to (a recording). Every append puts
// all its bytes in the file or fails with the system's reason; a failed
// append takes its partial bytes back, so the file only ever holds whole
// appends. close() syncs, so a disk that could not keep the data says so.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile(); // closes without reporting
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Creates the file private to this user, never through a link; a
    // regular file of ours there is replaced, anything else is refused
    // (base/PrivateFiles.h). Closes the previous one first.
    bool create(const QString &path, QString *error);
    bool append(const char *data, qint64 size, QString *error);
    bool close(QString *error);
    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }
    // The open file's descriptor (-1 when closed): for checking which file it is.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};
