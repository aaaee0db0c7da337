#pragma once
// Per-user settings store in the manner of a registry hive: a tree of keys,
// each holding named values that keep their kind. The whole tree lives in one
// human-readable text file under the user's configuration folder and is
// rewritten atomically on commit.
//
// Key and value names compare without regard to letter case and keep the
// spelling they were created with. A key path given to openKey may hold
// several levels separated by backslashes ("SOFTWARE\Brenholt\Talvik").
//
// Use: construct a store (it reads the file), open keys from root(), read and
// write values, then commit(). A store dropped without commit() leaves the
// file as it was.
//
// File layout, one key per section, "\" between levels:
//
//   [SOFTWARE\Brenholt\Talvik\1.0\Options]
//   "TempDir"=string:"/tmp"
//   "LPTNumber"=dword:1
//   "Path"=expand:"$HOME/x"
//   "Blob"=binary:00 ff 10
//
// A key header deeper than 512 levels is skipped like any line not
// understood. Strings are quoted with \\, \", \n, \r, \t and \uXXXX escapes. Lines that
// cannot be understood are skipped, a line that is not UTF-8 is read as
// Windows-1250 text, and values before the first key header belong to no key;
// before such a file is first overwritten, the bytes that were read are kept
// in "<file>.bak" so nothing typed by hand is lost.
//
// A store holds a lock on "<file>.lock" for its whole life, so a program's
// read, change and commit is never mixed with another program's.

#include "base/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class SettingsError : public EVornError {
public:
    using EVornError::EVornError;
};

enum class SettingKind {
    String,       // plain text
    ExpandString, // text that may name environment variables; never expanded here
    Integer,      // 32-bit signed integer
    Binary,       // raw bytes
};

struct SettingValue {
    SettingKind kind = SettingKind::String;
    QString text;       // String, ExpandString
    qint32 number = 0;  // Integer
    QByteArray bytes;   // Binary
};

class SettingsStore;
class SettingsLock;

// A handle to one key of a store. Valid while its store lives.
class SettingsKey {
public:
    // Opens the key below this one, creating every missing level. Keys go
    // at most 512 levels deep: a deeper one raises SettingsError.
    SettingsKey openKey(const QString &path);
    // Opens the key below this one; nullopt when a level is missing.
    std::optional<SettingsKey> findKey(const QString &path) const;

    QStringList valueNames() const;

    std::optional<SettingValue> value(const QString &name) const;
    std::optional<SettingKind> valueKind(const QString &name) const;

    // A missing value reads as empty text; a value of another kind than
    // String or ExpandString raises SettingsError.
    QString readString(const QString &name) const;
    // A missing value or one of another kind raises SettingsError.
    qint32 readInteger(const QString &name) const;

    void writeValue(const QString &name, const SettingValue &value);
    void writeString(const QString &name, const QString &text);
    void writeExpandString(const QString &name, const QString &text);
    void writeInteger(const QString &name, qint32 number);
    void writeBinary(const QString &name, const QByteArray &bytes);

    struct Node;

private:
    friend class SettingsStore;
class SettingsLock;
    SettingsKey(SettingsStore *store, Node *node) : m_store(store), m_node(node) {}
    SettingsStore *m_store;
    Node *m_node;
};

class SettingsStore {
public:
    // $XDG_CONFIG_HOME/Brenholt/Talvik.conf (~/.config/… without it), as bytes.
    static QString defaultFilePath();

    // Reads the file; a missing file gives an empty store. Raises
    // SettingsError when the file exists but cannot be read.
    explicit SettingsStore(const QString &filePath = defaultFilePath());
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    QString filePath() const { return m_filePath; }
    SettingsKey root();

    // Lines of the file that were skipped as not understood.
    int skippedLines() const { return m_skippedLines; }
    // Lines that were not UTF-8 and were read as Windows-1250.
    int recodedLines() const { return m_recodedLines; }
    // What was skipped or read differently, one line each, for the user;
    // empty for a sound file.
    QStringList problems() const { return m_problems; }

    // Writes the whole tree atomically when anything was written since the
    // last commit. Raises SettingsError when the file cannot be written.
    void commit();

private:
    friend class SettingsKey;
    QString toText() const;
    void parse(const QByteArray &bytes);
    void backUpDamagedFile();

    QString m_filePath;
    std::unique_ptr<SettingsLock> m_lock;
    std::unique_ptr<SettingsKey::Node> m_root;
    QByteArray m_original; // as read, while a damaged file still needs its backup
    QStringList m_problems;
    bool m_dirty = false;
    int m_skippedLines = 0;
    int m_recodedLines = 0;
    bool m_backedUp = false;
};
