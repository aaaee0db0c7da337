#include "document/U_VrkPlik.h"

#include "base/Windows1250.h"
#include "series/Series.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <new>
#include <vector>

const QByteArray VrkSignature = QByteArrayLiteral("VORN SYSTEM V1.0");

namespace {

constexpr int SignatureSize = 16;
constexpr int TitleWidth = 256;
constexpr int CommentWidth = 50;
constexpr int NameWidth = 50;
constexpr int PointSize = 16;
// The series count has 16 bits.
constexpr int MaxSeries = 0xFFFF;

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

void readExactly(QFileDevice &f, char *dst, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const qint64 got = f.read(dst + done, n - done);
        if (got < 0)
            throw EInOutError(EInOutError::ReadFailed,
                              QStringLiteral("Błąd odczytu pliku \"%1\": %2").arg(f.fileName(), f.errorString()));
        if (got == 0)
            throw EInOutError(EInOutError::EndOfFile,
                              QStringLiteral("Odczyt poza końcem pliku \"%1\".").arg(f.fileName()));
        done += got;
    }
}

// A short write is tried again, which brings out the system's reason.
void writeAll(QFileDevice &f, const char *src, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const qint64 put = f.write(src + done, n - done);
        if (put <= 0) {
            const QString reason = f.error() != QFileDevice::NoError ? f.errorString()
                                                                     : QStringLiteral("nie zapisano wszystkich danych");
            throw EInOutError(EInOutError::WriteFailed,
                              QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(f.fileName(), reason));
        }
        done += put;
    }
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
    QFile f(path);
    // Read-only, so that a document the user may not change still opens.
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(path, f.errorString()));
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
                              .arg(F.fileName(), S->Name, QString::number(count)));
    const qint64 bytes = qint64(count) * PointSize;
    const qint64 left = qMax<qint64>(0, F.size() - F.pos());
    if (bytes > left)
        throw EInOutError(EInOutError::EndOfFile,
                          QStringLiteral("Odczyt poza końcem pliku \"%1\": seria \"%2\" ma mieć %3 punktów, "
                                         "a do końca pliku zostało miejsca na %4.")
                              .arg(F.fileName(), S->Name, QString::number(count),
                                   QString::number(left / PointSize)));
    std::vector<TAngleLevel> points;
    try {
        points.resize(count);
    } catch (const std::bad_alloc &) {
        throw EInOutError(EInOutError::TooLarge,
                          QStringLiteral("Brak pamięci na %1 punktów serii \"%2\" z pliku \"%3\".")
                              .arg(QString::number(count), S->Name, F.fileName()));
    }
    readExactly(F, reinterpret_cast<char *>(points.data()), bytes);
    swapPointsIfBigEndian(points);
    S->SetPoints(points.data(), count);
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

    // The new contents are put in place by renaming, which a write-protected
    // file would not stop; refuse it as writing into it would be refused.
    if (QFileInfo::exists(path)) {
        QFile existing(path);
        if (!existing.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
            throw EInOutError(EInOutError::OpenFailed,
                              QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(path, existing.errorString()));
    }

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(path, f.errorString()));

    QByteArray header;
    header.reserve(SignatureSize + 8 + TitleWidth + CommentWidth + 2);
    header.append(VrkSignature);
    appendDouble(header, NowAsOleDate());
    header.append(textField(m_title, TitleWidth));
    header.append(textField(m_comment, CommentWidth));
    appendNumber<quint16>(header, static_cast<quint16>(records));
    writeAll(f, header.constData(), header.size());

    // The chart's list runs in ascending ID order.
    for (const TSeries *s = m_graph->SeriesHead(); s; s = s->Next)
        if (s->ID() >= 0)
            WriteSeries(f, s->ID());

    if (!f.commit())
        throw EInOutError(EInOutError::WriteFailed,
                          QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(path, f.errorString()));
}

void TVrkFile::WriteSeries(QFileDevice &F, int ID)
{
    if (!m_graph->HasSeries(ID))
        return;
    const TSeries *S = m_graph->Series(ID);
    QByteArray head = textField(S->Name, NameWidth);
    appendNumber<qint32>(head, static_cast<qint32>(S->Color()));
    appendNumber<qint32>(head, S->Count);
    writeAll(F, head.constData(), head.size());

    std::vector<TAngleLevel> points(S->Count);
    S->GetPoints(points.data());
    swapPointsIfBigEndian(points);
    writeAll(F, reinterpret_cast<const char *>(points.data()), qint64(points.size()) * PointSize);
}

QString InvalidDocFileMessage(const QString &Path)
{
    return QStringLiteral("\"%1\" nie jest prawidłowym plikiem programu Vorn.").arg(Path);
}

bool IsValidDocFile(const QString &Path, QString *Reason)
{
    if (Reason)
        Reason->clear();
    if (!QFileInfo(Path).isFile())
        return false;
    QByteArray head;
    {
        QFile f(Path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        head = f.read(SignatureSize);
    }
    if (head.size() < SignatureSize)
        return false;
    if (head != VrkSignature) {
        if (Reason)
            *Reason = InvalidDocFileMessage(Path);
        return false;
    }
    return true;
}
