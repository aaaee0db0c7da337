#include "document/U_VrkPlik.h"

#include "base/AtomicWrite.h"
#include "base/FileNames.h"
#include "base/Windows1250.h"
#include "series/Series.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <new>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

const QByteArray VrkSignature = QByteArrayLiteral("VORN SYSTEM V1.0");

namespace {

constexpr int SignatureSize = 16;
constexpr int TitleWidth = VrkTitleWidth;
constexpr int CommentWidth = 50;
constexpr int NameWidth = VrkNameWidth;
constexpr int PointSize = 16;
// The series count has 16 bits.
constexpr int MaxSeries = 0xFFFF;

QString openFailedMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(path, reason);
}

// Fewer points are cheaper copied than kept apart.
constexpr qint64 PointsKeptFrom = 4096;

static_assert(sizeof(TAngleLevel) == PointSize, "points are moved to and from the file as they lie in memory");

// The hourglass while a file is read or written; the chart shows it.
class WaitCursor {
public:
    explicit WaitCursor(TSeriesOwner *graph) : m_graph(graph) { m_graph->BeginWait(); }
    ~WaitCursor() { m_graph->EndWait(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    TSeriesOwner *m_graph;
};

// A file opened from a descriptor has no name of its own; Load gives it
// the path as its object name for the messages.
QString nameOf(const QFileDevice &f)
{
    return f.fileName().isEmpty() ? f.objectName() : f.fileName();
}

// The document as it is read: Qt words a failed read in English, this in
// the words of every other reason.
class DocumentFile : public QFile {
protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        for (;;) {
            const ssize_t got = ::read(handle(), data, size_t(maxSize));
            if (got >= 0)
                return got;
            if (errno != EINTR) {
                setErrorString(SystemErrorText(errno));
                return -1;
            }
        }
    }
};

void readExactly(QFileDevice &f, char *dst, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const qint64 got = f.read(dst + done, n - done);
        if (got < 0)
            throw EInOutError(EInOutError::ReadFailed,
                              QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(nameOf(f), f.errorString()));
        if (got == 0)
            throw EInOutError(EInOutError::EndOfFile,
                              QStringLiteral("Odczyt poza końcem pliku \"%1\".").arg(nameOf(f)));
        done += got;
    }
}

// The new document as it is written: bytes go beside the old file (or are
// held for an in-place write) and replace it only when every one of them is
// on the disk. Pieces are gathered and go out in few large writes.
class DocumentWriter : public QIODevice {
public:
    explicit DocumentWriter(const QString &path) : m_path(path), m_file(path) {}

    bool openFile()
    {
        if (!m_file.open()) {
            setErrorString(m_file.errorString());
            return false;
        }
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Bytes that are not copied: they must stay as they are until commit
    // (the points of a series, which nothing changes while the chart is
    // saved).
    bool writeInPlace(const char *data, qint64 size)
    {
        if (size <= 0)
            return true;
        m_pieces.push_back({data, 0, size});
        return m_pieces.size() < MaxPieces || flushPieces();
    }
    bool commit()
    {
        if (!flushPieces())
            return false;
        if (!m_file.commit()) {
            setErrorString(m_file.errorString());
            return false;
        }
        return true;
    }
    QString path() const { return m_path; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (size <= 0)
            return 0;
        if (!m_pieces.empty() && !m_pieces.back().data
            && m_pieces.back().offset + m_pieces.back().size == qint64(m_copied.size()))
            m_pieces.back().size += size;
        else
            m_pieces.push_back({nullptr, qint64(m_copied.size()), size});
        if (m_copied.capacity() == 0)
            m_copied.reserve(size_t(MaxCopied)); // kept from flush to flush
        m_copied.insert(m_copied.end(), data, data + size);
        if ((m_pieces.size() >= MaxPieces || qint64(m_copied.size()) >= MaxCopied) && !flushPieces())
            return -1;
        return size;
    }

private:
    // Kept from the caller (data) or copied (at offset in m_copied).
    struct Piece {
        const char *data;
        qint64 offset;
        qint64 size;
    };
    static constexpr size_t MaxPieces = 1024;
    static constexpr qint64 MaxCopied = 1 << 20;

    bool flushPieces()
    {
        if (m_pieces.empty())
            return true;
        std::vector<struct iovec> iov;
        iov.reserve(m_pieces.size());
        for (const Piece &p : m_pieces) {
            const char *at = p.data ? p.data : m_copied.data() + p.offset;
            iov.push_back({const_cast<char *>(at), size_t(p.size)});
        }
        const bool written = m_file.write(iov.data(), int(iov.size()));
        m_pieces.clear();
        m_copied.clear();
        if (!written)
            setErrorString(m_file.errorString());
        return written;
    }

    QString m_path;
    AtomicFileWriter m_file;
    std::vector<Piece> m_pieces;
    std::vector<char> m_copied;
};

void writeAll(QIODevice &f, const QString &path, const char *src, qint64 n)
{
    if (n > 0 && f.write(src, n) != n)
        throw EInOutError(EInOutError::WriteFailed,
                          QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(path, f.errorString()));
}

EInOutError outOfMemory(const QString &path)
{
    return EInOutError(EInOutError::TooLarge,
                       QStringLiteral("Brak pamięci na dane pliku \"%1\".").arg(path));
}

template <typename T> T readNumber(QFileDevice &f)
{
    char raw[sizeof(T)];
    readExactly(f, raw, sizeof raw);
    return qFromLittleEndian<T>(raw);
}

double readDouble(QFileDevice &f)
{
    const quint64 bits = readNumber<quint64>(f);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Up to the first NUL, without leading and trailing codes up to 0x20.
QString readText(QFileDevice &f, int width)
{
    QByteArray field(width, Qt::Uninitialized);
    readExactly(f, field.data(), width);
    const char *p = field.constData();
    int end = 0;
    while (end < width && p[end] != '\0')
        ++end;
    int begin = 0;
    while (begin < end && static_cast<unsigned char>(p[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(p[end - 1]) <= 0x20)
        --end;
    return DecodeWindows1250(QByteArray(p + begin, end - begin));
}

QByteArray textField(const QString &text, int width)
{
    return EncodeWindows1250(TVrkFile::FixedWidth(text, width));
}

template <typename T> void appendNumber(QByteArray &out, T value)
{
    char raw[sizeof(T)];
    qToLittleEndian<T>(value, raw);
    out.append(raw, sizeof raw);
}

void appendDouble(QByteArray &out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendNumber<quint64>(out, bits);
}

// Points go to and from the file in one block; only a big-endian machine
// has to turn the bytes of each double around.
void swapPointsIfBigEndian(std::vector<TAngleLevel> &points)
{
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (TAngleLevel &p : points) {
            for (double *d : {&p.Angle, &p.Level}) {
                quint64 bits;
                std::memcpy(&bits, d, sizeof bits);
                bits = qbswap(bits);
                std::memcpy(d, &bits, sizeof bits);
            }
        }
    } else {
        Q_UNUSED(points);
    }
}

} // namespace

TVrkFile::TVrkFile(TSeriesOwner *Graph, const QString &Path) : m_graph(Graph)
{
    const int cut = Path.lastIndexOf(QLatin1Char('/'));
    Dir = Path.left(cut + 1);
    FileName = Path.mid(cut + 1);
}

void TVrkFile::SetTitle(const QString &Value)
{
    if (Value != m_title)
        m_title = Value;
}

void TVrkFile::SetComment(const QString &Value)
{
    if (Value != m_comment)
        m_comment = Value;
}

void TVrkFile::SetSaveDate(TDateTime Value)
{
    if (Value != m_saveDate)
        m_saveDate = Value;
}

QString TVrkFile::FixedWidth(const QString &S, int W)
{
    if (S.size() > W)
        return S.left(W);
    if (S.size() < W)
        return S + QString(W - S.size(), QLatin1Char(' '));
    return S;
}

bool TVrkFile::Load()
{
    const QString path = Dir + FileName;
    WaitCursor wait(m_graph);
    // Read-only, so that a document the user may not change still opens;
    // anything but a regular file (a FIFO would wait for ever) is refused.
    QString reason;
    const int fd = openRegularFileForReading(path, &reason);
    if (fd < 0)
        throw EInOutError(EInOutError::OpenFailed, openFailedMessage(path, reason));
    DocumentFile f;
    f.setObjectName(path);
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EInOutError(EInOutError::OpenFailed, openFailedMessage(path, f.errorString()));
    }
    // The point buffer goes with the load, also when it fails.
    struct ReleaseBuffer {
        std::vector<TAngleLevel> &buffer;
        ~ReleaseBuffer() { std::vector<TAngleLevel>().swap(buffer); }
    } releaseBuffer{m_readBuffer};
    try {
        // IsValidDocFile has checked the signature.
        if (!f.seek(SignatureSize))
            throw EInOutError(EInOutError::ReadFailed,
                              QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(path, f.errorString()));
        m_saveDate = readDouble(f);
        m_title = readText(f, TitleWidth);
        m_comment = readText(f, CommentWidth);
        m_graph->SetTitle(m_title);
        m_seriesCount = readNumber<quint16>(f);
        for (int i = 0; i < m_seriesCount; ++i)
            ReadSeries(f, i);
    } catch (const std::bad_alloc &) {
        // The series' own storage, or the chart's, can run out too.
        throw outOfMemory(path);
    }
    return true;
}

void TVrkFile::ReadSeries(QFileDevice &F, int ID)
{
    TSeries *S = m_graph->Series(ID);
    S->Name = readText(F, NameWidth);
    S->SetColor(static_cast<TColor>(readNumber<qint32>(F)));
    const qint32 count = readNumber<qint32>(F);
    // Check the count against the file before allocating for it.
    if (count < 0)
        throw EInOutError(EInOutError::BadData,
                          QStringLiteral("Plik \"%1\" jest uszkodzony: seria \"%2\" ma ujemną liczbę punktów (%3).")
                              .arg(nameOf(F), S->Name, QString::number(count)));
    const qint64 bytes = qint64(count) * PointSize;
    const qint64 left = qMax<qint64>(0, F.size() - F.pos());
    if (bytes > left)
        throw EInOutError(EInOutError::EndOfFile,
                          QStringLiteral("Odczyt poza końcem pliku \"%1\": seria \"%2\" ma mieć %3 punktów, "
                                         "a do końca pliku zostało miejsca na %4.")
                              .arg(nameOf(F), S->Name, QString::number(count),
                                   QString::number(left / PointSize)));
    std::vector<TAngleLevel> &points = m_readBuffer;
    try {
        points.resize(count);
    } catch (const std::bad_alloc &) {
        throw EInOutError(EInOutError::TooLarge,
                          QStringLiteral("Brak pamięci na %1 punktów serii \"%2\" z pliku \"%3\".")
                              .arg(QString::number(count), S->Name, nameOf(F)));
    }
    readExactly(F, reinterpret_cast<char *>(points.data()), bytes);
    swapPointsIfBigEndian(points);
    // The series takes the buffer whole where it can and hands back its old
    // storage, whose pages the next series' points are read into.
    S->TakePoints(points);
}

void TVrkFile::Save()
{
    const QString path = Dir + FileName;
    WaitCursor wait(m_graph);

    // Series with IDs below 0 have no place in the file; the count written
    // must match the records that follow it.
    int records = 0;
    for (const TSeries *s = m_graph->SeriesHead(); s; s = s->Next)
        if (s->ID() >= 0)
            ++records;
    if (records > MaxSeries)
        throw EInOutError(EInOutError::TooLarge,
                          QStringLiteral("Nie można zapisać pliku \"%1\": dokument ma %2 serii, "
                                         "a plik programu Vorn mieści najwyżej %3.")
                              .arg(path, QString::number(records), QString::number(MaxSeries)));

    DocumentWriter f(path);
    if (!f.openFile())
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(path, f.errorString()));

    try {
        QByteArray header;
        header.reserve(SignatureSize + 8 + TitleWidth + CommentWidth + 2);
        header.append(VrkSignature);
        appendDouble(header, NowAsOleDate());
        header.append(textField(m_title, TitleWidth));
        header.append(textField(m_comment, CommentWidth));
        appendNumber<quint16>(header, static_cast<quint16>(records));
        writeAll(f, path, header.constData(), header.size());

        // The chart's list runs in ascending ID order.
        for (const TSeries *s = m_graph->SeriesHead(); s; s = s->Next)
            if (s->ID() >= 0)
                WriteSeries(f, s->ID());
    } catch (const std::bad_alloc &) {
        throw outOfMemory(path);
    }

    // Every byte flushed and synced, or the old document stays.
    if (!f.commit())
        throw EInOutError(EInOutError::WriteFailed,
                          QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(path, f.errorString()));
}

void TVrkFile::WriteSeries(QIODevice &F, int ID)
{
    if (!m_graph->HasSeries(ID))
        return;
    const QString path = Dir + FileName;
    const TSeries *S = m_graph->Series(ID);
    QByteArray head = textField(S->Name, NameWidth);
    appendNumber<qint32>(head, static_cast<qint32>(S->Color()));
    appendNumber<qint32>(head, S->Count);
    writeAll(F, path, head.constData(), head.size());

    // The file holds the points as a little-endian machine holds them: there
    // they go straight from the series; elsewhere through a swapped copy.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        const char *points = reinterpret_cast<const char *>(S->Points().data());
        const qint64 bytes = qint64(S->Count) * PointSize;
        // Nothing changes the series until the save has ended.
        auto *writer = dynamic_cast<DocumentWriter *>(&F);
        if (writer && bytes >= PointsKeptFrom) {
            if (!writer->writeInPlace(points, bytes))
                throw EInOutError(EInOutError::WriteFailed,
                                  QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(path, F.errorString()));
        } else {
            writeAll(F, path, points, bytes);
        }
    } else {
        std::vector<TAngleLevel> points(S->Count);
        S->GetPoints(points.data());
        swapPointsIfBigEndian(points);
        writeAll(F, path, reinterpret_cast<const char *>(points.data()), qint64(points.size()) * PointSize);
    }
}

QString InvalidDocFileMessage(const QString &Path)
{
    return QStringLiteral("\"%1\" nie jest prawidłowym plikiem programu Vorn.").arg(Path);
}

bool IsValidDocFile(const QString &Path, QString *Reason)
{
    const auto refuse = [Reason](const QString &why) {
        if (Reason)
            *Reason = why;
        return false;
    };
    if (Reason)
        Reason->clear();
    // Not blocking on a FIFO, and only a regular file counts.
    QString error;
    const int fd = openRegularFileForReading(Path, &error);
    if (fd < 0)
        return refuse(openFailedMessage(Path, error));
    char head[SignatureSize];
    qsizetype got = 0;
    while (got < SignatureSize) {
        const ssize_t r = ::read(fd, head + got, size_t(SignatureSize - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            const int code = errno;
            ::close(fd);
            return refuse(QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(Path, SystemErrorText(code)));
        }
        if (r == 0)
            break;
        got += r;
    }
    ::close(fd);
    // Shorter than the signature is no document either.
    if (QByteArray(head, got) != VrkSignature)
        return refuse(InvalidDocFileMessage(Path));
    return true;
}

QStringList CharactersNotStored(const QString &Text)
{
    QStringList missing;
    for (qsizetype i = 0; i < Text.size();) {
        const qsizetype n =
            Text.at(i).isHighSurrogate() && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString c = Text.mid(i, n);
        i += n;
        if (c != QLatin1String("?") && EncodeWindows1250(c).contains('?') && !missing.contains(c))
            missing << c;
    }
    return missing;
}

QStringList TextsNotStored(TSeriesOwner *Graph)
{
    QStringList lost;
    const auto note = [&lost](const QString &field, const QString &text, int width) {
        QStringList what;
        const QStringList missing = CharactersNotStored(text);
        if (!missing.isEmpty())
            what << missing.join(QStringLiteral(", "));
        if (text.size() > width)
            what << QStringLiteral("zmieści się %1 z %2 znaków").arg(width).arg(text.size());
        if (!what.isEmpty())
            lost << QStringLiteral("%1: %2").arg(field, what.join(QStringLiteral("; ")));
    };
    note(QStringLiteral("tytuł wykresu"), Graph->Title(), TitleWidth);
    for (int id = 0; id <= Graph->MaxID(); ++id)
        if (Graph->HasSeries(id))
            note(QStringLiteral("nazwa serii „%1”").arg(Graph->Series(id)->Name), Graph->Series(id)->Name, NameWidth);
    return lost;
}
