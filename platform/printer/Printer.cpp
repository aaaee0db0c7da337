#include "platform/printer/Printer.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

TPrinter::~TPrinter() = default;

QString TPrinter::CurrentPrinterName() const
{
    const QStringList names = Printers();
    const int i = PrinterIndex();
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
    if (Printing())
        EndDoc();
}

bool TSystemPrinter::toFile() const
{
    // Also when the printer dialog's "print to file" was chosen.
    return m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty();
}

QStringList TSystemPrinter::Printers() const
{
    if (toFile())
        return {m_printer->outputFileName()};
    return QPrinterInfo::availablePrinterNames();
}

int TSystemPrinter::PrinterIndex() const
{
    if (toFile())
        return 0;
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
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_printer.get()))
        throw EPrinterError(file ? QStringLiteral("Nie można utworzyć pliku \"%1\".")
                                       .arg(m_printer->outputFileName())
                                 : QStringLiteral("Nie można rozpocząć wydruku na drukarce \"%1\".")
                                       .arg(m_printer->printerName()));
    m_painter = std::move(painter);
    m_canvas = std::make_unique<TCanvas>(m_painter.get(), m_printer->resolution());
}

bool TSystemPrinter::EndDoc()
{
    if (!Printing())
        return false;
    m_canvas.reset();
    const bool ended = m_painter->end();
    m_painter.reset();
    return ended && m_printer->printerState() != QPrinter::Error;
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
        g_printer = new TSystemPrinter;
        registerCleanup();
    }
    return *g_printer;
}

std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer)
{
    std::unique_ptr<TPrinter> old(g_printer);
    g_printer = printer.release();
    registerCleanup();
    return old;
}
