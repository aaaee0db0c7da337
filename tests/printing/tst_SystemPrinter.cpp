#include "platform/printer/Printer.h"

#include "base/InOutError.h"
#include "base/PrivateFiles.h"
#include "printing/F_Print.h"
#include "tests/printing/PrintFixtures.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestMain.h"
#include "tests/support/TinyDisk.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <new>
#include <optional>

#include <unistd.h>

using namespace vorntest;

namespace {

bool dark(QRgb c)
{
    return qGray(c) < 140;
}

// A dark pixel within one pixel of (x, y) in either direction along the edge.
bool darkNear(const QImage &img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (img.rect().contains(p) && dark(img.pixel(p)))
                return true;
        }
    return false;
}

bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// Renders the first page of `pdf` at `dpi`.
QImage renderPage(const QString &pdf, int dpi, const QString &pngName)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess p;
    p.start(pdftoppm, {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), QStringLiteral("-thinlinemode"),
                       QStringLiteral("solid"), pdf, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QImage();
    QImage img(prefix + QStringLiteral(".png"));
    img = img.convertToFormat(QImage::Format_RGB32);
    QFile::remove(outputDir() + QLatin1Char('/') + pngName);
    QFile::copy(prefix + QStringLiteral(".png"), outputDir() + QLatin1Char('/') + pngName);
    return img;
}

// The page, rendered at the printer's resolution, shows four frames where
// the layout puts them at that resolution, measured from the paper's edge,
// with chart lines in each and nothing in the margins.
void verifyFourCharts(const QImage &img, int res, const TPrinterPage &page)
{
    QVERIFY(!img.isNull());
    const double k = 1.0;
    QVERIFY(qAbs(img.width() - page.PhysicalWidth * k) < 3);
    QVERIFY(qAbs(img.height() - page.PhysicalHeight * k) < 3);
    const TRect sheet(-page.PhysicalOffsetX, -page.PhysicalOffsetY,
                      page.PhysicalWidth - page.PhysicalOffsetX, page.PhysicalHeight - page.PhysicalOffsetY);
    for (int i = 1; i <= 4; ++i) {
        const TRect r = PageChartRect(res, i, 4, sheet, false, TPageMargins(), true);
        // In pixels of the rendering, from the paper's edge.
        const int l = qRound((r.Left + page.PhysicalOffsetX) * k);
        const int t = qRound((r.Top + page.PhysicalOffsetY) * k);
        const int rr = qRound((r.Right + page.PhysicalOffsetX) * k);
        const int b = qRound((r.Bottom + page.PhysicalOffsetY) * k);
        for (int f = 1; f < 8; ++f) {
            const int y = t + (b - t) * f / 8;
            const int x = l + (rr - l) * f / 8;
            QVERIFY2(darkNear(img, l, y), qPrintable(QStringLiteral("left edge of frame %1 at %2").arg(i).arg(l)));
            QVERIFY2(darkNear(img, rr - 1, y), qPrintable(QStringLiteral("right edge of frame %1").arg(i)));
            QVERIFY2(darkNear(img, x, t), qPrintable(QStringLiteral("top edge of frame %1").arg(i)));
            QVERIFY2(darkNear(img, x, b - 1), qPrintable(QStringLiteral("bottom edge of frame %1").arg(i)));
        }
        QVERIFY2(hasColour(img, QRect(l + 2, t + 2, rr - l - 4, b - t - 4)),
                 qPrintable(QStringLiteral("no chart lines in frame %1").arg(i)));
    }
    // The 10 mm margins stay blank (from the edge to 3 pixels before the frames).
    const int m = qRound(PageMMToPixels(res, 10) * k) - 3;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < m; ++x)
            QVERIFY2(!dark(img.pixel(x, y)) && !dark(img.pixel(img.width() - 1 - x, y)),
                     qPrintable(QStringLiteral("ink in the margin at %1, %2").arg(x).arg(y)));
}

// Four charts chosen in the full dialog and printed with "Drukuj".
void printFourCharts(Documents &docs)
{
    TFrmPrint d(docs.sources);
    FrmPrint = &d;
    d.show();
    for (int i = 0; i < 4; ++i) {
        d.lstSrc->SetItemIndex(0);
        d.AddSelected();
    }
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    FrmPrint = nullptr;
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// Where the PDF printer queue writes: the test environment says, or the
// cups-pdf configuration when it names a plain folder.
QString queueOutputDir()
{
    const QString env = qEnvironmentVariable("VORN_PRINT_PDF_DIR");
    if (!env.isEmpty())
        return env;
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (!conf.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : conf.readAll().split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("Out ") && !l.contains('$'))
            return QString::fromLocal8Bit(l.mid(4).trimmed());
    }
    return QString();
}

// Qt's PDF printer whose page runs out of memory once drawing has begun.
class OutOfMemoryPrinter : public TPrinter {
public:
    explicit OutOfMemoryPrinter(const QString &pdf) : m_pdf(pdf) {}
    QStringList Printers() const override { return m_pdf.Printers(); }
    int PrinterIndex() const override { return m_pdf.PrinterIndex(); }
    void SetOrientation(TPrinterOrientation o) override { m_pdf.SetOrientation(o); }
    TPrinterOrientation Orientation() const override { return m_pdf.Orientation(); }
    void SetTitle(const QString &t) override { m_pdf.SetTitle(t); }
    QString Title() const override { return m_pdf.Title(); }
    void BeginDoc() override { m_pdf.BeginDoc(); }
    bool EndDoc() override { return m_pdf.EndDoc(); }
    void Abort() override { m_pdf.Abort(); }
    bool Printing() const override { return m_pdf.Printing(); }
    TCanvas &Canvas() override
    {
        TCanvas &canvas = m_pdf.Canvas();
        canvas.MoveTo(0, 0);
        canvas.LineTo(2000, 2000);
        throw std::bad_alloc();
    }
    TPrinterPage Page() const override { return m_pdf.Page(); }
    bool Setup(QWidget *parent) override { return m_pdf.Setup(parent); }

private:
    TSystemPrinter m_pdf;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// The full dialog with its one chart in the print list.
void chooseTheChart(TFrmPrint &d)
{
    d.show();
    d.lstSrc->SetItemIndex(0);
    d.AddSelected();
}

QSet<QString> pdfsIn(const QString &dir)
{
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

} // namespace

// Qt's own PDF output: no print service needed.
class TestPdfPrinting : public QObject {
    Q_OBJECT
private slots:
    void fourChartsOnOnePage()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        auto printer = std::make_unique<TSystemPrinter>(pdf);
        TSystemPrinter *sys = printer.get();
        // A printer's resolution, so the page can be looked at pixel for pixel.
        sys->printer().setResolution(300);
        PrinterScope scope(std::move(printer));
        Documents docs({"Kolumna A", "Kolumna B", "Kolumna C", "Kolumna D"});
        printFourCharts(docs);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(5), QByteArray("%PDF-"));
        QCOMPARE(sys->Title(), QStringLiteral("Kolumna A"));
        if (!havePoppler())
            QSKIP("pdftoppm (poppler-utils) is not installed; the page was not looked at");
        const QImage img = renderPage(pdf, sys->printer().resolution(), QStringLiteral("print-pdf-page.png"));
        verifyFourCharts(img, sys->printer().resolution(), sys->Page());
    }

    // Qt's PDF engine reports a full disk as success: printing must say
    // why it failed and keep the older PDF of that name; with room again
    // the file is replaced whole, and nothing is left beside it.
    void fullDiskKeepsTheOldPdf()
    {
        vorntest::TinyDisk disk("256k");
        if (!disk.mounted())
            QSKIP("mounting a small file system is not allowed here");
        const QString pdf = disk.filePath(QStringLiteral("wydruk.pdf"));
        const QByteArray old("%PDF-1.4 an older print\n%%EOF\n");
        {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        disk.fill(4096); // less than the page takes
        PrinterScope scope(std::make_unique<TSystemPrinter>(pdf));
        Documents docs({"A"});
        const auto print = [&docs] {
            TFrmPrint d(docs.sources);
            d.show();
            d.lstSrc->SetItemIndex(0);
            d.AddSelected();
            d.BitBtn1Click();
        };
        try {
            print();
            QFAIL("printing onto a full disk reported nothing");
        } catch (const EPrinterError &e) {
            QVERIFY2(e.Message().contains(SystemErrorText(ENOSPC)) && e.Message().contains(pdf),
                     qPrintable(e.Message()));
        }
        QVERIFY(!Printer().Printing());
        QFile kept(pdf);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), old);
        kept.close();
        const auto names = [&disk] {
            return QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        };
        QCOMPARE(names(), (QStringList{QStringLiteral("filler"), QStringLiteral("wydruk.pdf")}));

        QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
        print();
        QFile printed(pdf);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const QByteArray bytes = printed.readAll();
        QVERIFY(bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF") && bytes.size() > 4096);
        QCOMPARE(names(), QStringList{QStringLiteral("wydruk.pdf")});
        // While it prints, the printer is still the file the user chose.
        Printer().BeginDoc();
        QCOMPARE(Printer().CurrentPrinterName(), pdf);
        QVERIFY(Printer().EndDoc());
    }

    // A job given up half-way (the page ran out of memory, or the printer
    // went away with the job still open) leaves the older PDF whole.
    void abortedJobKeepsTheOldPdf_data()
    {
        QTest::addColumn<bool>("drawingFails");
        QTest::newRow("out of memory while drawing") << true;
        QTest::newRow("printer freed mid-job") << false;
    }
    void abortedJobKeepsTheOldPdf()
    {
        QFETCH(bool, drawingFails);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
        const QByteArray old("%PDF-1.4 an older print\n%%EOF\n");
        writeAll(pdf, old);
        if (drawingFails) {
            PrinterScope scope(std::make_unique<OutOfMemoryPrinter>(pdf));
            Documents docs({"A"});
            TFrmPrint d(docs.sources);
            chooseTheChart(d);
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, d.BitBtn1Click());
            QVERIFY(!Printer().Printing());
            QVERIFY(d.pnlMain->isEnabled());
        } else {
            auto printer = std::make_unique<TSystemPrinter>(pdf);
            printer->BeginDoc();
            printer->Canvas().MoveTo(0, 0);
            printer->Canvas().LineTo(1000, 1000);
        }
        QCOMPARE(readAll(pdf), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("wydruk.pdf")});
    }

    // A PDF the user may not write is refused before anything is printed,
    // naming the file and the reason.
    void readOnlyPdfIsRefusedWithTheReason()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
        const QByteArray old("%PDF-1.4 an older print\n%%EOF\n");
        writeAll(pdf, old);
        QCOMPARE(::chown(QFile::encodeName(pdf).constData(), AsOrdinaryUser::owner(), gid_t(-1)), 0);
        QVERIFY(QFile::setPermissions(pdf, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        PrinterScope scope(std::make_unique<TSystemPrinter>(pdf));
        Documents docs({"A"});
        TFrmPrint d(docs.sources);
        chooseTheChart(d);
        QString message;
        {
            AsOrdinaryUser user;
            QVERIFY(user.ok());
            try {
                d.BitBtn1Click();
            } catch (const EPrinterError &e) {
                message = e.Message();
            }
        }
        QCOMPARE(message, QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(pdf, SystemErrorText(EACCES)));
        QCOMPARE(readAll(pdf), old);
    }

    // Without /proc (a container, a mount namespace that has none) Qt is
    // given a path it can open: the PDF is printed beside the old file, or
    // over it in place when it has a second name.
    void printsWithoutProc_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("beside the old file") << false;
        QTest::newRow("in place, second hard link") << true;
    }
    void printsWithoutProc()
    {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
        const QString second = dir.filePath(QStringLiteral("kopia.pdf"));
        writeAll(pdf, "%PDF-1.4 an older print\n%%EOF\n");
        if (inPlace)
            QCOMPARE(::link(QFile::encodeName(pdf).constData(), QFile::encodeName(second).constData()), 0);
        // What a killed print left in the cache folder goes; a print still
        // writing (its file locked) keeps its file.
        const QDir cache(ProgramCacheFolder());
        QVERIFY(cache.mkpath(QStringLiteral(".")));
        writeAll(cache.filePath(QStringLiteral(".vorn-killed1.tmp")), "%PDF-1.4 half");
        std::optional<vorntest::HeldLock> writing;
        writing.emplace(cache.filePath(QStringLiteral(".vorn-writing1.tmp")));
        QVERIFY(writing->held());
        const std::optional<QByteArray> message = vorntest::withoutProc([&] {
            QByteArray message;
            try {
                TSystemPrinter printer(pdf);
                printer.BeginDoc();
                printer.Canvas().MoveTo(0, 0);
                printer.Canvas().LineTo(1000, 1000);
                if (!printer.EndDoc())
                    message = printer.EndDocError().toUtf8();
            } catch (const EVornError &e) {
                message = e.Message().toUtf8();
            }
            return message;
        });
        if (!message)
            QSKIP("no mount namespace without /proc can be made here (root only)");
        QCOMPARE(QString::fromUtf8(*message), QString());
        const QByteArray printed = readAll(pdf);
        QVERIFY(printed.startsWith("%PDF-") && printed.trimmed().endsWith("%%EOF") && printed.size() > 200);
        if (inPlace)
            QCOMPARE(readAll(second), printed);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 inPlace ? (QStringList{QStringLiteral("kopia.pdf"), QStringLiteral("wydruk.pdf")})
                         : QStringList{QStringLiteral("wydruk.pdf")});
        const QStringList left = inPlace ? QStringList{QStringLiteral(".vorn-writing1.tmp")}
                                         : QStringList{QStringLiteral(".vorn-killed1.tmp"),
                                                       QStringLiteral(".vorn-writing1.tmp")};
        QCOMPARE(cache.entryList({QStringLiteral(".vorn-*")}, QDir::Files | QDir::Hidden), left);
        writing.reset();
        for (const QString &name : left)
            QVERIFY(QFile::remove(cache.filePath(name)));
    }

    // "Ustawienia wydruku" brings up the system's printer dialog.
    void setupOpensPrintDialog()
    {
        QTemporaryDir dir;
        PrinterScope scope(std::make_unique<TSystemPrinter>(dir.filePath(QStringLiteral("x.pdf"))));
        Documents docs({"A"});
        TFrmPrint d(docs.sources);
        d.show();
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            seen = dialog != nullptr;
            if (dialog)
                dialog->reject();
        });
        QTest::mouseClick(d.BitBtn4, Qt::LeftButton);
        QVERIFY(seen);
        QVERIFY(d.isVisible());
    }
};

// Through the system's print service onto the PDF printer queue.
class TestPrintQueue : public QObject {
    Q_OBJECT
private slots:
    void fourChartsThroughTheQueue()
    {
        const QString queue = qEnvironmentVariable("VORN_PRINT_QUEUE", QStringLiteral("VornPDF"));
        if (!QPrinterInfo::availablePrinterNames().contains(queue))
            QSKIP(qPrintable(QStringLiteral("no print queue \"%1\" (start one with tools/print-service.sh "
                                            "start DIR, as root)").arg(queue)));
        const QString out = queueOutputDir();
        if (out.isEmpty() || !QFileInfo(out).isDir())
            QSKIP("the PDF printer's output folder is unknown (set VORN_PRINT_PDF_DIR)");

        auto printer = std::make_unique<TSystemPrinter>();
        QVERIFY(printer->SelectPrinter(queue));
        TSystemPrinter *sys = printer.get();
        // One the queue offers, small enough to look at pixel for pixel.
        sys->printer().setResolution(300);
        PrinterScope scope(std::move(printer));
        const QSet<QString> before = pdfsIn(out);
        const QString title = QStringLiteral("Vorn %1").arg(QCoreApplication::applicationPid());
        Documents docs({title, "B", "C", "D"});
        printFourCharts(docs);
        QCOMPARE(sys->CurrentPrinterName(), queue);

        // The service writes the file when the job has gone through its filters.
        QString pdf;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QSet<QString> now = pdfsIn(out) - before;
                for (const QString &n : now) {
                    const QString path = QDir(out).filePath(n);
                    // Complete once its size stops changing.
                    const qint64 size = QFileInfo(path).size();
                    QTest::qWait(200);
                    if (size > 0 && QFileInfo(path).size() == size) {
                        pdf = path;
                        return true;
                    }
                }
                return false;
            }(),
            60000);
        if (!havePoppler())
            QSKIP("pdftoppm (poppler-utils) is not installed; the page was not looked at");
        const QImage img = renderPage(pdf, sys->printer().resolution(), QStringLiteral("print-queue-page.png"));
        verifyFourCharts(img, sys->printer().resolution(), sys->Page());
        QFile::remove(pdf);
    }
};

// No printer at all: a clear message, nothing hangs, nothing printed.
class TestNoPrinter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before Qt's print support first asks the service.
        qputenv("CUPS_SERVER", QFile::encodeName(QDir::temp().filePath(QStringLiteral("vorn-no-cups.sock"))));
    }
    void printWithoutPrinter()
    {
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("printers are still visible here");
        PrinterScope scope(std::make_unique<TSystemPrinter>());
        Documents docs({"A"});
        TFrmPrint d(docs.sources);
        d.show();
        d.lstSrc->SetItemIndex(0);
        d.AddSelected();
        try {
            d.BitBtn1Click();
            QFAIL("printing without a printer reported nothing");
        } catch (const EPrinterError &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("Nie zainstalowano żadnej drukarki")),
                     qPrintable(e.Message()));
        }
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(d.pnlMain->isEnabled());
        QVERIFY(!Printer().Printing());
    }

    // Printing to a file, as the printer dialog offers when there is no
    // printer, still works.
    void printToFileWithoutPrinter()
    {
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("printers are still visible here");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
        auto printer = std::make_unique<TSystemPrinter>();
        printer->printer().setOutputFileName(pdf);
        PrinterScope scope(std::move(printer));
        Documents docs({"A"});
        TFrmPrint d(docs.sources);
        d.lstSrc->SetItemIndex(0);
        d.AddSelected();
        d.BitBtn1Click();
        QCOMPARE(Printer().CurrentPrinterName(), pdf);
        QVERIFY(QFileInfo(pdf).size() > 0);
    }
};

VORN_TEST(TestPdfPrinting)
VORN_TEST(TestPrintQueue)
VORN_TEST(TestNoPrinter)
#include "tst_SystemPrinter.moc"
