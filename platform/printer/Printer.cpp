/*
 * Implements the program's printer object: TSystemPrinter drives a Qt QPrinter aimed at a system
 * print queue or at a PDF file, and a process-wide TPrinter pointer is made on first use or
 * replaced through SetPrinter. A job runs BeginDoc, drawing on Canvas, then EndDoc or Abort;
 * Printing is true exactly while a painter exists. For a file, BeginDoc points Qt at an
 * AtomicFileWriter's side path, and EndDoc puts the target name back, checks the PDF's trailer and
 * cross-reference offset, and only then commits over the old file. Failures to start raise
 * EPrinterError; a file's EndDoc failure reason is kept for EndDocError.
 */
#include "platform/printer/Printer.h"

#include "base/AtomicWrite.h"
#include "base/InOutError.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TPrinter::~TPrinter() = default;

QString TPrinter::CurrentPrinterName() const
{
    const QStringList names = Printers();
    const int i = PrinterIndex();
    // An index of -1, or one past the list after a queue disappeared, gives an empty name rather
    // than an out-of-range access.
    return i >= 0 && i < names.size() ? names.at(i) : QString();
}

// ------------------------------------------------------------ Qt's printer

TSystemPrinter::TSystemPrinter() : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    // Without a default queue Qt leaves the name empty; take the first one.
    if (m_printer->printerName().isEmpty()) {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (!names.isEmpty())
            m_printer->setPrinterName(names.first());
    }
}

TSystemPrinter::TSystemPrinter(const QString &pdfFile)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    m_printer->setOutputFileName(pdfFile);
}

TSystemPrinter::~TSystemPrinter()
{
    // Abort rather than EndDoc, so a half-drawn page is never handed to a queue or committed over
    // an existing file.
    if (Printing())
        Abort();
}

bool TSystemPrinter::toFile() const
{
    // Also when the printer dialog's "print to file" was chosen.
    return m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty();
}

QStringList TSystemPrinter::Printers() const
{
    // While a file job runs, Qt's output name is the writer's side path, so the list reports the
    // target name saved in BeginDoc.
    if (m_file)
        return {m_fileName}; // Qt's output name is the new file's meanwhile
    if (toFile())
        return {m_printer->outputFileName()};
    return QPrinterInfo::availablePrinterNames();
}

int TSystemPrinter::PrinterIndex() const
{
    if (toFile())
        return 0;
    // A queue name absent from the system list yields -1, which BeginDoc turns into an error.
    return int(Printers().indexOf(m_printer->printerName()));
}

void TSystemPrinter::SetOrientation(TPrinterOrientation orientation)
{
    m_printer->setPageOrientation(orientation == poPortrait ? QPageLayout::Portrait
                                                            : QPageLayout::Landscape);
}

TPrinterOrientation TSystemPrinter::Orientation() const
{
    return m_printer->pageLayout().orientation() == QPageLayout::Portrait ? poPortrait
                                                                           : poLandscape;
}

void TSystemPrinter::SetTitle(const QString &title)
{
    m_printer->setDocName(title);
}

QString TSystemPrinter::Title() const
{
    return m_printer->docName();
}

void TSystemPrinter::BeginDoc()
{
    if (Printing())
        throw EPrinterError(QStringLiteral("Drukowanie już trwa."));
    // The queue checks apply only to queue printing; a PDF target needs no installed printer.
    const bool file = toFile();
    if (!file) {
        if (QPrinterInfo::availablePrinterNames().isEmpty())
            throw EPrinterError(QStringLiteral(
                "Nie zainstalowano żadnej drukarki.\n"
                "Dodaj drukarkę w ustawieniach systemu i spróbuj ponownie."));
        if (PrinterIndex() < 0)
            throw EPrinterError(QStringLiteral("Wybrana drukarka \"%1\" nie jest dostępna.")
                                    .arg(m_printer->printerName()));
    }
    // Cleared for every job so EndDocError never reports an earlier job's failure.
    m_endError.clear();
    if (file) {
        // Qt's PDF engine reports success whatever the disk did: it writes
        // beside the target, and EndDoc checks the file before it replaces
        // the old one.
        m_fileName = m_printer->outputFileName();
        m_file = std::make_unique<AtomicFileWriter>(m_fileName);
        if (!m_file->openForLibrary()) {
            const QString reason = m_file->errorString();
            m_file.reset();
            throw EPrinterError(QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(m_fileName, reason));
        }
        // From here until EndDoc or Abort, Qt writes into the side file and m_fileName holds the
        // real target; both later paths restore the name.
        m_printer->setOutputFileName(m_file->pathForLibrary());
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_printer.get())) {
        if (file) {
            // Undoes the redirection so a later job or Printers still sees the user's target, and
            // dropping the writer discards the side file.
            m_printer->setOutputFileName(m_fileName);
            m_file.reset();
        }
        throw EPrinterError(file ? QStringLiteral("Nie można utworzyć pliku \"%1\".").arg(m_fileName)
                                 : QStringLiteral("Nie można rozpocząć wydruku na drukarce \"%1\".")
                                       .arg(m_printer->printerName()));
    }
    m_painter = std::move(painter);
    // The canvas gets the printer's resolution so fonts scale to device pixels.
    m_canvas = std::make_unique<TCanvas>(m_painter.get(), m_printer->resolution());
}

bool TSystemPrinter::EndDoc()
{
    if (!Printing())
        return false;
    // The canvas holds the painter's raw pointer, so it goes first; ending the painter flushes the
    // page to Qt's engine.
    m_canvas.reset();
    const bool ended = m_painter->end();
    m_painter.reset();
    if (m_file) {
        // The target name is restored before the check, so the error text and later Printers calls
        // name the real file.
        m_printer->setOutputFileName(m_fileName);
        const bool written = finishFile();
        m_file.reset();
        return written;
    }
    // For a queue, success needs both the painter's end and a printer state other than Error.
    return ended && m_printer->printerState() != QPrinter::Error;
}

void TSystemPrinter::Abort()
{
    if (!Printing())
        return;
    // A queue may still take back what it was sent; a file's new contents
    // are dropped with their unnamed file.
    if (!m_file)
        m_printer->abort();
    m_canvas.reset();
    m_painter->end();
    m_painter.reset();
    if (m_file) {
        m_printer->setOutputFileName(m_fileName);
        m_file.reset();
    }
}

namespace {

// Why a file came out short: a disk without room says so when asked for
// more; otherwise only that the file is incomplete.
QString shortFileReason(int fd, off_t size)
{
    // Asking for 64 KiB more past the end makes a full disk report ENOSPC; if the space can be
    // had, the file is merely called incomplete.
    const int code = ::posix_fallocate(fd, size, 1 << 16);
    return code != 0 ? SystemErrorText(code) : QStringLiteral("plik jest niepełny");
}

} // namespace

// Every byte of the PDF must be in the file: it ends with %%EOF after the
// offset of its cross-reference table, and that table is where the offset
// says (a lost piece in the middle moves it).
bool TSystemPrinter::finishFile()
{
    const auto failed = [this](const QString &reason) {
        m_endError = QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(m_fileName, reason);
        return false;
    };
    const int fd = m_file->descriptor();
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return failed(SystemErrorText(errno));
    const off_t size = st.st_size;
    // At most the last 1024 bytes are read, which holds the trailer; a file shorter than that is
    // read whole.
    QByteArray tail(int(qMin<off_t>(size, 1024)), '\0');
    // A short read with errno unset is reported as EIO.
    if (::pread(fd, tail.data(), size_t(tail.size()), size - tail.size()) != tail.size())
        return failed(SystemErrorText(errno ? errno : EIO));
    // Needs the trailer to end the file with only whitespace after %%EOF.
    static const QRegularExpression end(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch m = end.match(QString::fromLatin1(tail));
    bool complete = m.hasMatch();
    if (complete) {
        // Example: a 50,000-byte file ending in "startxref\n49000\n%%EOF\n" gives 49000; the four
        // bytes read at offset 49000 must spell "xref", otherwise the file is judged incomplete.
        const qint64 xref = m.captured(1).toLongLong();
        char head[4] = {};
        complete = xref >= 0 && xref + 4 <= size && ::pread(fd, head, 4, off_t(xref)) == 4
                   && QByteArray(head, 4) == "xref";
    }
    if (!complete)
        return failed(shortFileReason(fd, size));
    // Only a verified file replaces the target; a failed commit leaves the old file and records
    // the writer's reason.
    if (!m_file->commit())
        return failed(m_file->errorString());
    return true;
}

bool TSystemPrinter::Printing() const
{
    return m_painter != nullptr;
}

TCanvas &TSystemPrinter::Canvas()
{
    if (!m_canvas)
        throw EPrinterError(QStringLiteral("Drukarka nie drukuje."));
    return *m_canvas;
}

TPrinterPage TSystemPrinter::Page() const
{
    const int res = m_printer->resolution();
    const QPageLayout layout = m_printer->pageLayout();
    // Example: a paint rect starting 100 pixels right and 120 pixels down of the paper's corner
    // gives offsets 100 and 120, the paper's full size as the physical size, and a clip rect from
    // 0,0 spanning the paint rect's size.
    const QRect full = layout.fullRectPixels(res);
    const QRect paint = layout.paintRectPixels(res);
    TPrinterPage p;
    p.PhysicalOffsetX = paint.left() - full.left();
    p.PhysicalOffsetY = paint.top() - full.top();
    p.PhysicalWidth = full.width();
    p.PhysicalHeight = full.height();
    p.ClipRect = TRect(0, 0, paint.width(), paint.height());
    return p;
}

bool TSystemPrinter::Setup(QWidget *parent)
{
    QPrintDialog dialog(m_printer.get(), parent);
    return dialog.exec() == QDialog::Accepted;
}

bool TSystemPrinter::SelectPrinter(const QString &name)
{
    if (!QPrinterInfo::availablePrinterNames().contains(name))
        return false;
    // Clearing the file name and format makes toFile false, so a file chosen earlier, for example
    // in the dialog, no longer applies.
    m_printer->setOutputFileName(QString());
    m_printer->setOutputFormat(QPrinter::NativeFormat);
    m_printer->setPrinterName(name);
    return true;
}

// ------------------------------------------------------ the printer object

namespace {

TPrinter *g_printer = nullptr;

void freePrinter()
{
    delete g_printer;
    g_printer = nullptr;
}

// Freed with the application, while Qt's print plugin is still there.
void registerCleanup()
{
    // The post routine is added once per process, however many times the printer is made or
    // replaced.
    static bool registered = false;
    if (!registered) {
        qAddPostRoutine(freePrinter);
        registered = true;
    }
}

} // namespace

TPrinter &Printer()
{
    if (!g_printer) {
        // Made lazily so programs that never print never touch Qt's print system.
        g_printer = new TSystemPrinter;
        registerCleanup();
    }
    return *g_printer;
}

std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer)
{
    // Ownership of the old object passes to the caller; the global takes ownership of the new one,
    // which may be null, leaving Printer to make a fresh system printer on next use.
    std::unique_ptr<TPrinter> old(g_printer);
    g_printer = printer.release();
    registerCleanup();
    return old;
}
