/*
 * Keeps settings as a registry-like tree of keys in memory, read from and written to a text file
 * of [Key\Subkey] sections and "Name"=kind:data lines. SettingsStore takes the cross-process lock,
 * reads and parses the file into SettingsKey::Node objects; SettingsKey handles then walk and
 * change that tree and mark the store dirty, and commit writes the whole tree back atomically only
 * when something changed. Lines that cannot be read are skipped and listed as problems, and the
 * raw bytes are then kept so the first commit saves them to a .bak file before overwriting. Key
 * and value names match regardless of case but keep the spelling they were first given.
 */
#include "platform/settings/SettingsStore.h"

#include "base/AtomicWrite.h"
#include "base/FileLock.h"
#include "base/FileNames.h"
#include "base/PrivateFiles.h"
#include "base/Windows1250.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One key: it owns its subkeys, and its values keep the order in which they were first set, which
// is also the order they are written in.
struct SettingsKey::Node {
    QString name;
    Node *parent = nullptr;
    int depth = 0; // levels below the root
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::pair<QString, SettingValue>> values;
    // By case-folded name, so a file of many values reads in linear time.
    QHash<QString, Node *> childIndex;
    QHash<QString, std::size_t> valueIndex;

    // Lookup is by case-folded name, so "Foo" finds a key added as "FOO".
    Node *child(const QString &n) const { return childIndex.value(n.toCaseFolded(), nullptr); }
    Node *addChild(const QString &n)
    {
        auto created = std::make_unique<Node>();
        created->name = n;
        created->parent = this;
        created->depth = depth + 1;
        Node *added = created.get();
        children.push_back(std::move(created));
        // No check for an existing name here; callers look the name up with child first.
        childIndex.insert(n.toCaseFolded(), added);
        return added;
    }
    const SettingValue *find(const QString &n) const
    {
        const auto it = valueIndex.constFind(n.toCaseFolded());
        // The stored index stays valid because values are only appended here, never removed or
        // reordered.
        return it == valueIndex.constEnd() ? nullptr : &values[*it].second;
    }
    void set(const QString &n, const SettingValue &value)
    {
        const QString folded = n.toCaseFolded();
        const auto it = valueIndex.constFind(folded);
        if (it != valueIndex.constEnd()) {
            // An existing value is replaced in place and keeps its first spelling and position.
            values[*it].second = value;
            return;
        }
        valueIndex.insert(folded, values.size());
        values.emplace_back(n, value);
    }
    QString path() const
    {
        // Children of the root give their bare name and deeper keys join with backslashes, e.g.
        // root, Software, Foo gives "Software\Foo".
        return parent && parent->parent ? parent->path() + QLatin1Char('\\') + name : name;
    }
};

namespace {

const QLatin1String kKindString("string");
const QLatin1String kKindExpand("expand");
const QLatin1String kKindInteger("dword");
const QLatin1String kKindBinary("binary");

// As deep as a registry key may go. Walking, writing and freeing the tree
// recurse once per level, so a deeper key (a damaged file) is refused.
constexpr int kMaxKeyDepth = 512;

QStringList splitKeyPath(const QString &path)
{
    // Empty levels are dropped, so "\A\\B\" gives A and B; a control character anywhere rejects
    // the whole path.
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &level : parts)
        for (QChar c : level)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                throw SettingsError(QStringLiteral("Nieprawidłowa nazwa klucza '%1'").arg(path));
    return parts;
}

// Half of a pair without its other half: a file name's byte that is no
// UTF-8 (base/FileNames.h), which UTF-8 cannot carry as it is.
bool isLoneSurrogate(const QString &text, qsizetype i)
{
    // A high surrogate needs a low one right after it, and a low one needs a high one right before
    // it.
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

QString quote(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x20 || u == 0x7f || isLoneSurrogate(text, i)) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted string starting at line[pos]; pos ends after the closing quote.
std::optional<QString> unquote(const QString &line, int &pos)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character, or an unknown escape letter, rejects the line.
        if (++pos >= line.size())
            return std::nullopt;
        switch (line.at(pos).unicode()) {
        case '\\': out += QLatin1Char('\\'); break;
        case '"': out += QLatin1Char('"'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
            bool ok = false;
            const ushort u = line.mid(pos + 1, 4).toUShort(&ok, 16);
            if (!ok || pos + 4 >= line.size())
                return std::nullopt;
            out += QChar(u);
            pos += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // Reaching the end of the line without a closing quote is a failure.
    return std::nullopt;
}

// Example: an integer -5 becomes dword:-5; the bytes 0x01 0xFF become binary:01 ff.
QString formatValue(const SettingValue &v)
{
    switch (v.kind) {
    case SettingKind::String: return kKindString + QLatin1Char(':') + quote(v.text);
    case SettingKind::ExpandString: return kKindExpand + QLatin1Char(':') + quote(v.text);
    case SettingKind::Integer: return kKindInteger + QLatin1Char(':') + QString::number(v.number);
    case SettingKind::Binary:
        return kKindBinary + QLatin1Char(':') + QString::fromLatin1(v.bytes.toHex(' '));
    }
    return QString();
}

// Parses `"name"=kind:data`; nullopt when the line is not of that form.
std::optional<std::pair<QString, SettingValue>> parseValueLine(const QString &line)
{
    int pos = 0;
    const auto name = unquote(line, pos);
    if (!name || pos >= line.size() || line.at(pos) != QLatin1Char('='))
        return std::nullopt;
    // The kind is the text between '=' and the first following colon; the rest of the line is the
    // data.
    const int colon = line.indexOf(QLatin1Char(':'), pos + 1);
    if (colon < 0)
        return std::nullopt;
    const QString kind = line.mid(pos + 1, colon - pos - 1).trimmed();
    const QString data = line.mid(colon + 1).trimmed();
    SettingValue v;
    if (kind == kKindString || kind == kKindExpand) {
        v.kind = kind == kKindString ? SettingKind::String : SettingKind::ExpandString;
        int at = 0;
        const auto text = unquote(data, at);
        // Trailing text after the closing quote rejects the line.
        if (!text || at != data.size())
            return std::nullopt;
        v.text = *text;
    } else if (kind == kKindInteger) {
        // Accepts the signed range and, for hand-edited files, the unsigned one.
        bool ok = false;
        const qint64 n = data.toLongLong(&ok);
        if (!ok || n < INT32_MIN || n > UINT32_MAX)
            return std::nullopt;
        v.kind = SettingKind::Integer;
        // Example: 4294967295 wraps to -1 and -1 stays -1; anything outside [-2^31, 2^32-1] is
        // refused.
        v.number = static_cast<qint32>(static_cast<quint32>(n));
    } else if (kind == kKindBinary) {
        v.kind = SettingKind::Binary;
        // Tokens are hex bytes of at most two digits; empty data gives an empty byte array.
        for (const QString &byte : data.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint b = byte.toUInt(&ok, 16);
            if (!ok || byte.size() > 2)
                return std::nullopt;
            v.bytes.append(static_cast<char>(b));
        }
    } else {
        return std::nullopt;
    }
    return std::make_pair(*name, v);
}

void writeNode(const SettingsKey::Node &node, QString &out)
{
    const bool isRoot = node.parent == nullptr;
    // A header is written only for a key with values or without subkeys; a key with only subkeys
    // is implied by its descendants' paths, while an empty leaf still gets a header so it survives
    // a rewrite.
    if (!isRoot && (!node.values.empty() || node.children.empty()))
        out += QLatin1String("\n[") + node.path() + QLatin1String("]\n");
    for (const auto &v : node.values)
        out += quote(v.first) + QLatin1Char('=') + formatValue(v.second) + QLatin1Char('\n');
    for (const auto &c : node.children)
        writeNode(*c, out);
}

} // namespace

// ---------------------------------------------------------------- SettingsLock

// Every program that reads, changes and writes the settings holds an
// exclusive lock on "<file>.lock" from reading to dropping the store, so two
// programs never write over each other's changes. Stores of one process
// share its lock: they run on one thread, one after another or nested.
class SettingsLock {
public:
    explicit SettingsLock(const QString &filePath) : m_path(filePath + QStringLiteral(".lock"))
    {
        QMutexLocker guard(&mutex());
        Held &held = table()[m_path];
        // Only the first holder in the process opens and locks the file; later ones just count.
        if (held.count++ > 0)
            return;
        makeFoldersFor(m_path, 0777, nullptr);
        // makeFoldersFor runs first so the lock file's folder exists even before the settings file
        // does.
        held.fd = ::open(EncodeFileName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (held.fd < 0)
            return; // a folder closed to us: reading still works, and writing will say why it cannot
        // Waits up to kWaitMs for another program to let go before giving up.
        if (lockFileWithin(held.fd, kWaitMs) != 0) {
            ::close(held.fd);
            // The entry is dropped so the next attempt starts from a zero count and tries the lock
            // again.
            table().remove(m_path);
            throw SettingsError(QStringLiteral("Plik ustawień %1 jest zajęty przez inny program.")
                                    .arg(QDir::toNativeSeparators(filePath)));
        }
    }
    ~SettingsLock()
    {
        QMutexLocker guard(&mutex());
        auto it = table().find(m_path);
        // The last holder closes the descriptor; a failed open leaves fd at -1 and only the entry
        // is erased.
        if (it == table().end() || --it->count > 0)
            return;
        if (it->fd >= 0)
            ::close(it->fd); // releases the lock
        table().erase(it);
    }
    SettingsLock(const SettingsLock &) = delete;
    SettingsLock &operator=(const SettingsLock &) = delete;

private:
    static constexpr int kWaitMs = 10000;
    struct Held {
        int fd = -1;
        int count = 0;
    };
    static QHash<QString, Held> &table()
    {
        static QHash<QString, Held> held;
        return held;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    QString m_path;
};

// ---------------------------------------------------------------- SettingsKey

SettingsKey SettingsKey::openKey(const QString &path)
{
    // Missing levels are created and mark the store dirty, so opening a new key alone causes a
    // write on commit.
    const QStringList levels = splitKeyPath(path);
    // The limit counts from this key's depth, so a relative path cannot push the tree past
    // kMaxKeyDepth.
    if (m_node->depth + levels.size() > kMaxKeyDepth)
        throw SettingsError(QStringLiteral("Klucz ma więcej niż %1 poziomów").arg(kMaxKeyDepth));
    Node *node = m_node;
    for (const QString &level : levels) {
        Node *next = node->child(level);
        if (!next) {
            next = node->addChild(level);
            m_store->m_dirty = true;
        }
        node = next;
    }
    return SettingsKey(m_store, node);
}

// Unlike openKey, nothing is created and the store stays clean.
std::optional<SettingsKey> SettingsKey::findKey(const QString &path) const
{
    Node *node = m_node;
    for (const QString &level : splitKeyPath(path)) {
        node = node->child(level);
        if (!node)
            return std::nullopt;
    }
    return SettingsKey(m_store, node);
}

QStringList SettingsKey::valueNames() const
{
    QStringList names;
    for (const auto &v : m_node->values)
        names << v.first;
    return names;
}

std::optional<SettingValue> SettingsKey::value(const QString &name) const
{
    if (const SettingValue *v = m_node->find(name))
        return *v;
    return std::nullopt;
}

std::optional<SettingKind> SettingsKey::valueKind(const QString &name) const
{
    if (const SettingValue *v = m_node->find(name))
        return v->kind;
    return std::nullopt;
}

QString SettingsKey::readString(const QString &name) const
{
    const SettingValue *v = m_node->find(name);
    if (!v)
        return QString();
    if (v->kind != SettingKind::String && v->kind != SettingKind::ExpandString)
        throw SettingsError(QStringLiteral("Nieprawidłowy typ danych dla '%1'").arg(name));
    // Registry text ends at its first NUL.
    const int nul = v->text.indexOf(QChar(0));
    // Example: "ab" NUL "cd" reads as "ab".
    return nul < 0 ? v->text : v->text.left(nul);
}

qint32 SettingsKey::readInteger(const QString &name) const
{
    const SettingValue *v = m_node->find(name);
    // A missing integer throws, whereas readString returns empty text for a missing name.
    if (!v || v->kind != SettingKind::Integer)
        throw SettingsError(QStringLiteral("Nieprawidłowy typ danych dla '%1'").arg(name));
    return v->number;
}

void SettingsKey::writeValue(const QString &name, const SettingValue &value)
{
    // Any write marks the store dirty, even one that stores the same value again.
    m_store->m_dirty = true;
    m_node->set(name, value);
}

void SettingsKey::writeString(const QString &name, const QString &text)
{
    writeValue(name, {SettingKind::String, text, 0, QByteArray()});
}

void SettingsKey::writeExpandString(const QString &name, const QString &text)
{
    writeValue(name, {SettingKind::ExpandString, text, 0, QByteArray()});
}

void SettingsKey::writeInteger(const QString &name, qint32 number)
{
    writeValue(name, {SettingKind::Integer, QString(), number, QByteArray()});
}

void SettingsKey::writeBinary(const QString &name, const QByteArray &bytes)
{
    writeValue(name, {SettingKind::Binary, QString(), 0, bytes});
}

// ---------------------------------------------------------------- SettingsStore

QString SettingsStore::defaultFilePath()
{
    // The file lives under the user's XDG configuration folder, with the usual fallback folder
    // name passed to UserFolder.
    return UserFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Brenholt/Talvik.conf");
}

SettingsStore::SettingsStore(const QString &filePath)
    : m_filePath(filePath), m_root(std::make_unique<SettingsKey::Node>())
{
    // The lock is taken before reading, so no other program can change the file between this read
    // and commit.
    m_lock = std::make_unique<SettingsLock>(m_filePath);
    QString reason;
    const int fd = openRegularFileForReading(m_filePath, &reason);
    struct stat st;
    // Only a missing file or missing folder counts as no settings; any other open failure throws
    // below.
    if (fd < 0 && ::stat(EncodeFileName(m_filePath).constData(), &st) < 0 && (errno == ENOENT || errno == ENOTDIR))
        return; // no file: writing will say why it cannot make one
    const bool read = fd >= 0 && readWholeFile(fd, &m_original, &reason);
    if (fd >= 0)
        ::close(fd);
    if (!read)
        throw SettingsError(QStringLiteral("Nie można odczytać ustawień z pliku %1: %2")
                                .arg(QDir::toNativeSeparators(m_filePath), reason));
    // Parsing goes through writeValue and openKey, which set m_dirty, so it is reset afterwards.
    parse(m_original);
    // The bytes on disk are only kept while a backup may still need them.
    if (m_problems.isEmpty())
        m_original.clear();
    m_dirty = false;
}

SettingsStore::~SettingsStore() = default;

SettingsKey SettingsStore::root()
{
    return SettingsKey(this, m_root.get());
}

void SettingsStore::parse(const QByteArray &bytes)
{
    SettingsKey::Node *current = m_root.get();
    bool inSection = false;
    int looseValues = 0;
    int number = 0;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A UTF-8 byte-order mark is skipped.
    qsizetype from = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // The loop runs while from equals the size, so a last line without a newline is read; a file
    // ending in a newline yields one final empty line, which is skipped.
    while (from <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView raw(bytes.constData() + from, end - from);
        from = end + 1;
        ++number;
        QString line = utf8.decode(raw);
        if (utf8.hasError()) {
            // Bytes of the program's old code page, typed by hand or copied in.
            utf8.resetState();
            // Stateless decoding means one bad line does not affect the next; the line is decoded
            // again as Windows-1250 and counted.
            line = DecodeWindows1250(raw.toByteArray());
            m_problems << QStringLiteral("wiersz %1: tekst spoza UTF-8 odczytany jako Windows-1250").arg(number);
            ++m_recodedLines;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Until the next valid header, value lines are skipped rather than added to an earlier
            // key.
            current = nullptr;
            if (line.endsWith(QLatin1Char(']'))) {
                try {
                    // The brackets are cut off; a path openKey refuses, for control characters or
                    // depth, leaves current null.
                    current = root().openKey(line.mid(1, line.size() - 2)).m_node;
                } catch (const SettingsError &) {
                }
            }
            inSection = true;
            if (!current) {
                ++m_skippedLines;
                m_problems << QStringLiteral("wiersz %1: nieprawidłowy nagłówek klucza, klucz pominięty").arg(number);
            }
            continue;
        }
        const auto parsed = current ? parseValueLine(line) : std::nullopt;
        if (parsed) {
            // Values before any header go into the root key and are counted.
            if (!inSection)
                ++looseValues;
            SettingsKey(this, current).writeValue(parsed->first, parsed->second);
        } else {
            ++m_skippedLines;
            m_problems << QStringLiteral("wiersz %1: nieczytelny, pominięty").arg(number);
        }
    }
    // Values with no key header anywhere: a file of some other layout, whose
    // values the program will not find where it looks.
    if (looseValues > 0 && !inSection)
        m_problems << QStringLiteral("%1 wartości bez nagłówka klucza").arg(looseValues);
}

QString SettingsStore::toText() const
{
    QString out = QStringLiteral("# Vorn settings. [Key\\Subkey] sections; \"Name\"=kind:value.\n");
    writeNode(*m_root, out);
    return out;
}

void SettingsStore::backUpDamagedFile()
{
    // At most one backup per store; a clean file never gets one.
    if (m_problems.isEmpty() || m_backedUp)
        return;
    // The bytes as they were read, not the file as it is now.
    const QString backup = m_filePath + QStringLiteral(".bak");
    QString reason;
    if (!writeFileAtomically(backup, m_original, &reason))
        throw SettingsError(QStringLiteral("Nie można zachować kopii pliku ustawień %1: %2")
                                .arg(QDir::toNativeSeparators(m_filePath), reason));
    m_backedUp = true;
    m_original.clear();
}

void SettingsStore::commit()
{
    // A store opened and closed without changes never rewrites the file.
    if (!m_dirty)
        return;
    // The backup comes first, so when it fails the damaged file is not overwritten.
    backUpDamagedFile();
    QString reason;
    if (!writeFileAtomically(m_filePath, toText().toUtf8(), &reason))
        throw SettingsError(QStringLiteral("Nie można zapisać ustawień do pliku %1: %2")
                                .arg(QDir::toNativeSeparators(m_filePath), reason));
    m_dirty = false;
}
