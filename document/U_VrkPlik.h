#pragma once
// The document file: one chart's title and series in the ".Vrk" format.
//
// Layout (little-endian, no gaps, texts in Windows-1250 without terminator):
//   header, 332 bytes: signature "VORN SYSTEM V1.0" (16), save date as an
//     OLE Automation date (double), title (256), comment (50), series count
//     (unsigned 16 bits)
//   per series, in ascending ID order: name (50), colour 0x00BBGGRR (int32),
//     point count P (int32), P pairs of doubles (angle, level)
// Text fields are cut or blank-padded to their width; reading one takes the
// bytes up to the first NUL and drops leading and trailing codes up to 0x20.
// Series IDs are not stored: record i comes back as series i.
//
// Load and Save raise EInOutError on every failure. The file reads into and
// writes from a chart's data (TSeriesOwner, which the chart widget provides),
// so documents need no window.

#include "base/InOutError.h"
#include "base/OleDate.h"
#include "series/Series.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The first 16 bytes of every document.
extern const QByteArray VrkSignature;

class QFileDevice;
class QIODevice;
class TSeriesOwner;

class TVrkFile {
public:
    // Binds to the chart; touches no file.
    TVrkFile(TSeriesOwner *Graph, const QString &Path);
    virtual ~TVrkFile() = default;
    TVrkFile(const TVrkFile &) = delete;
    TVrkFile &operator=(const TVrkFile &) = delete;

    // The path is always Dir + FileName. Dir ends with the separator, or is
    // empty when the path has none.
    QString Dir;
    QString FileName;
    // The main window clears it once the document has a file of its own.
    bool IsNew = true;

    TDateTime SaveDate() const { return m_saveDate; }
    QString Title() const { return m_title; }
    QString Comment() const { return m_comment; }
    // As read by the last Load.
    int SeriesCount() const { return m_seriesCount; }
    TSeriesOwner *Graph() const { return m_graph; }

    void SetTitle(const QString &Value);
    void SetComment(const QString &Value);
    void SetSaveDate(TDateTime Value);

    // Reads title and series into the chart. What was read before a failure
    // stays there. Returns true; failures raise.
    bool Load();
    // Writes a new file beside the old one and puts it in place only when
    // every byte is on the disk, so a failed save (a full disk among them)
    // keeps the previous document. A writable document in a folder closed to
    // new files is written in place once its space is allocated.
    void Save();

    // Cut to W characters or padded with blanks to W.
    static QString FixedWidth(const QString &S, int W);

protected:
    // One series record at the file's position.
    virtual void ReadSeries(QFileDevice &F, int ID);
    virtual void WriteSeries(QIODevice &F, int ID);

private:
    TSeriesOwner *m_graph;
    TDateTime m_saveDate = 0;
    QString m_title;
    QString m_comment;
    int m_seriesCount = 0;
    // The points of one series on their way in; within one Load it is the
    // storage the previous series gave up (fresh memory for each series
    // costs more than reading the points).
    std::vector<TAngleLevel> m_readBuffer;
};

// True when the file exists, opens and begins with the signature. Shows
// nothing: every other case (missing, unreadable, a folder or a device, too
// short, a wrong signature) gives false with the text for the error box in
// *Reason, which names the file and the system's reason. The caller shows
// it in the program's error box (caption "Vorn", error icon, OK, plain text):
//   QString why;
//   if (!IsValidDocFile(path, &why)) { ShowErrorBox(why); return; }
bool IsValidDocFile(const QString &Path, QString *Reason = nullptr);

// The error box text for a file that is no document.
QString InvalidDocFileMessage(const QString &Path);

// The characters of Text that the file's code page lacks and so would be
// stored as "?": each once, in the order they first appear (a character
// beyond the 16-bit range as one). Empty when the whole text can be stored.
QStringList CharactersNotStored(const QString &Text);

// How many characters the file keeps of a chart's title and of a series'
// name; the rest is cut off when saved.
inline constexpr int VrkTitleWidth = 256;
inline constexpr int VrkNameWidth = 50;

// What saving the chart would lose of its title and its series' names (the
// characters CharactersNotStored finds, the text past the field's width):
// one line per text, "field: what", in the file's order. Empty when every
// text is kept whole.
QStringList TextsNotStored(TSeriesOwner *Graph);
