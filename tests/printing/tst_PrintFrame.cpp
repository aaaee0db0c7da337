#include "platform/printer/Printer.h"
#include "printing/F_Print.h"
#include "printing/U_PageLayout.h"
#include "tests/printing/PrintFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Part of the first page of `pdf` rendered at `dpi` as a viewer shows it
// (pdftoppm's own line settings); the whole page when `crop` is empty.
QImage render(const QString &pdf, int dpi, const QRect &crop = QRect())
{
    QTemporaryDir dir;
    QStringList args{QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile")};
    if (!crop.isEmpty())
        args << QStringLiteral("-x") << QString::number(crop.x()) << QStringLiteral("-y") << QString::number(crop.y())
             << QStringLiteral("-W") << QString::number(crop.width()) << QStringLiteral("-H")
             << QString::number(crop.height());
    args << pdf << dir.filePath(QStringLiteral("page"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QImage();
    return QImage(dir.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
}

bool dark(QRgb c) { return qGray(c) < 128; }

// Along a strip that runs over one side of a frame: at each of `steps`
// places along it, some pixel across the strip is dark. `along` is the
// strip's long direction.
bool lineAlong(const QImage &strip, Qt::Orientation along, int steps, QString *where)
{
    const int length = along == Qt::Horizontal ? strip.width() : strip.height();
    const int across = along == Qt::Horizontal ? strip.height() : strip.width();
    for (int s = 0; s <= steps; ++s) {
        const int at = qMin(length - 1, 2 + (length - 5) * s / steps);
        bool found = false;
        for (int c = 0; c < across && !found; ++c)
            found = dark(along == Qt::Horizontal ? strip.pixel(at, c) : strip.pixel(c, at));
        if (!found) {
            *where = QString::number(at);
            return false;
        }
    }
    return true;
}

} // namespace

// The printed frame's outline shows on all four sides of every chart, in the
// PDF as it is rendered at a viewer's and at the printer's resolution.
class TestPrintedFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed; the page cannot be looked at");
    }

    void everySideOfEveryFrame_data()
    {
        QTest::addColumn<int>("printerDpi");
        QTest::addColumn<int>("renderDpi");
        QTest::newRow("100 dpi page") << 100 << 100;
        QTest::newRow("1200 dpi page seen at 100 dpi") << 1200 << 100;
        QTest::newRow("1200 dpi page seen at 1200 dpi") << 1200 << 1200;
    }
    void everySideOfEveryFrame()
    {
        QFETCH(int, printerDpi);
        QFETCH(int, renderDpi);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        auto printer = std::make_unique<TSystemPrinter>(pdf);
        TSystemPrinter *sys = printer.get();
        sys->printer().setResolution(printerDpi);
        PrinterScope scope(std::move(printer));
        Documents docs({"A", "B", "C", "D"});
        {
            TFrmPrint d(docs.sources);
            FrmPrint = &d;
            for (int i = 0; i < 4; ++i) {
                d.lstSrc->SetItemIndex(0);
                d.AddSelected();
            }
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            FrmPrint = nullptr;
        }
        const TPrinterPage page = sys->Page();
        const TRect sheet(-page.PhysicalOffsetX, -page.PhysicalOffsetY, page.PhysicalWidth - page.PhysicalOffsetX,
                          page.PhysicalHeight - page.PhysicalOffsetY);
        const double k = double(renderDpi) / printerDpi;
        const bool whole = renderDpi <= 300;
        const QImage full = whole ? render(pdf, renderDpi) : QImage();
        if (whole) {
            QVERIFY(!full.isNull());
            vorntest::savePicture(full, QStringLiteral("printed-frames-%1-at-%2-dpi.png").arg(printerDpi).arg(renderDpi));
        }
        for (int i = 1; i <= 4; ++i) {
            const TRect r = PageChartRect(printerDpi, i, 4, sheet, false, TPageMargins(), true);
            // The outline's pixels in the rendering, from the paper's edge.
            const int l = qRound((r.Left + page.PhysicalOffsetX) * k);
            const int t = qRound((r.Top + page.PhysicalOffsetY) * k);
            const int rr = qRound((r.Right - 1 + page.PhysicalOffsetX) * k);
            const int b = qRound((r.Bottom - 1 + page.PhysicalOffsetY) * k);
            // Strips two pixels either side of each side.
            const struct {
                const char *side;
                QRect strip;
                Qt::Orientation along;
            } sides[] = {{"left", QRect(l - 2, t, 5, b - t + 1), Qt::Vertical},
                         {"right", QRect(rr - 2, t, 5, b - t + 1), Qt::Vertical},
                         {"top", QRect(l, t - 2, rr - l + 1, 5), Qt::Horizontal},
                         {"bottom", QRect(l, b - 2, rr - l + 1, 5), Qt::Horizontal}};
            for (const auto &side : sides) {
                const QImage strip = whole ? full.copy(side.strip) : render(pdf, renderDpi, side.strip);
                QVERIFY(!strip.isNull());
                QString where;
                QVERIFY2(lineAlong(strip, side.along, 16, &where),
                         qPrintable(QStringLiteral("frame %1: no %2 edge at %3").arg(i).arg(side.side, where)));
            }
        }
    }
};

VORN_TEST(TestPrintedFrame)
#include "tst_PrintFrame.moc"
