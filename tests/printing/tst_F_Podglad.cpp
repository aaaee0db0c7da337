#include "printing/F_Podglad.h"

#include "printing/F_Print.h"
#include "printing/PaintBox.h"
#include "tests/printing/PrintFixtures.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace vorntest;

namespace {

// Runs `check` on the modal window once it is up, then closes it whatever
// the check found, so a failure cannot leave the test waiting.
template <typename W> void whenModal(std::function<void(W *)> check)
{
    QTimer::singleShot(0, [check] {
        QPointer<W> w = qobject_cast<W *>(QApplication::activeModalWidget());
        if (w)
            check(w);
        else
            QFAIL("the modal window is not up");
        if (w && w->isVisible())
            w->reject();
    });
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Bounds of the series' colour on the sheet.
QRect colourBounds(const QImage &img)
{
    QRect out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                out |= QRect(x, y, 1, 1);
        }
    return out;
}

// A frame outlined as the box (l, t, r, b) with r and b outside it.
void verifyFrame(const QImage &img, int l, int t, int r, int b)
{
    // Every side whole, corners included.
    for (int f = 0; f <= 8; ++f) {
        const int x = l + (r - 1 - l) * f / 8, y = t + (b - 1 - t) * f / 8;
        for (const QPoint p : {QPoint(x, t), QPoint(x, b - 1), QPoint(l, y), QPoint(r - 1, y)})
            QCOMPARE(img.pixel(p), kBlack);
    }
    QCOMPARE(img.pixel(l - 1, t - 1), kWhite);
    QCOMPARE(img.pixel(r, b), kWhite);
    QCOMPARE(img.pixel(l + 1, t + 1), kWhite);
    QVERIFY(hasColour(img, QRect(l + 1, t + 1, r - l - 2, b - t - 2)));
}

// A print dialog with the first `count` of `n` documents chosen.
struct Dialog {
    Documents docs;
    TFrmPrint dialog;
    Dialog(int n, int count, bool portrait)
        : docs(QStringList{"A", "B", "C", "D"}.mid(0, n)), dialog(docs.sources)
    {
        FrmPrint = &dialog;
        if (!portrait)
            dialog.cbPejzaz->click();
        for (int i = 0; i < count; ++i) {
            dialog.lstSrc->SetItemIndex(0);
            dialog.AddSelected();
        }
    }
    ~Dialog() { FrmPrint = nullptr; }
};

} // namespace

class TestFrmPodglad : public QObject {
    Q_OBJECT
private slots:
    // Opened from the one-document dialog: the white sheet, its chart framed
    // between 10 mm margins at screen resolution; Esc closes it.
    void oneChartFromReducedDialog()
    {
        Documents docs({QStringLiteral("Kolumna")});
        bool seen = false;
        whenModal<TFrmPrint>([&](TFrmPrint *) {
            whenModal<TFrmPodglad>([&](TFrmPodglad *p) {
                QCOMPARE(p->windowTitle(), QStringLiteral("Podgląd wydruku"));
                QVERIFY(p->windowState() & Qt::WindowMaximized);
                QCOMPARE(p->Panel2->size(), QSize(600, 800));
                const QImage img = p->PageBitmap().image();
                QCOMPARE(img.size(), QSize(584, 784));
                // The sheet's thin black edge.
                QCOMPARE(img.pixel(0, 0), kBlack);
                QCOMPARE(img.pixel(583, 783), kBlack);
                QCOMPARE(img.pixel(1, 1), kWhite);
                verifyFrame(img, 38, 38, 546, 746);
                const QRect chart = colourBounds(img);
                QVERIFY(QRect(QPoint(39, 39), QPoint(544, 744)).contains(chart));
                QVERIFY(chart.width() > 150);
                // What the user sees is the rendered sheet.
                QCOMPARE(p->PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32),
                         img.convertToFormat(QImage::Format_RGB32));
                seen = true;
                QTest::keyClick(p, Qt::Key_Escape);
            });
            QTest::mouseClick(FrmPrint->BitBtn3, Qt::LeftButton);
            QVERIFY(FrmPrint->findChildren<TFrmPodglad *>().isEmpty());
            QTest::mouseClick(FrmPrint->BitBtn2, Qt::LeftButton);
        });
        QVERIFY(!PrintDocument(docs.sources[0]));
        QVERIFY(seen);
    }

    void landscapeFourCharts()
    {
        Dialog d(4, 4, false);
        TFrmPodglad p(&d.dialog);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QCOMPARE(p.Panel2->size(), QSize(800, 600));
        const QImage img = p.PageBitmap().image();
        QCOMPARE(img.size(), QSize(784, 584));
        verifyFrame(img, 38, 38, 388, 288);
        verifyFrame(img, 396, 38, 746, 288);
        verifyFrame(img, 38, 296, 388, 546);
        verifyFrame(img, 396, 296, 746, 546);
        QCOMPARE(int(d.dialog.ChartCount), 4);
        for (const auto &c : d.docs.charts)
            QVERIFY(!c->PrintMode);
        savePicture(img, QStringLiteral("print-preview-four-charts.png"));
    }

    // Nothing chosen: the blank white sheet.
    void emptyList()
    {
        Dialog d(2, 0, true);
        TFrmPodglad p(&d.dialog);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        const QImage img = p.PageBitmap().image();
        QCOMPARE(countPixels(img, QRect(1, 1, 582, 782), kWhite), 582 * 782);
        QCOMPARE(img.pixel(0, 400), kBlack);
        QCOMPARE(int(d.dialog.ChartCount), 0);
    }

    // A 2-pixel black shadow along the right and the bottom of the sheet.
    void shadow()
    {
        Dialog d(1, 1, true);
        TFrmPodglad p(&d.dialog);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        const QImage panel = p.Panel2->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb face = panel.pixel(2, 2);
        QVERIFY(face != kBlack);
        QCOMPARE(panel.pixel(8 + 584, 400), kBlack);
        QCOMPARE(panel.pixel(8 + 585, 400), kBlack);
        QCOMPARE(panel.pixel(8 + 586, 400), face);
        QCOMPARE(panel.pixel(300, 8 + 785), kBlack);
        QCOMPARE(panel.pixel(300, 8 + 786), face);
        QCOMPARE(panel.pixel(9, 8 + 785), face);
        QCOMPARE(panel.pixel(8 + 585, 9), face);
    }

    // Narrower than the sheet: at the left edge, and the box scrolls; wider:
    // centred. Resizing renders nothing anew.
    void narrowAndWideWindow()
    {
        Dialog d(1, 1, true);
        TFrmPodglad p(&d.dialog);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.setWindowState(Qt::WindowNoState);
        const qint64 rendered = p.PageBitmap().image().cacheKey();

        p.resize(400, 500);
        QTRY_COMPARE(p.ScrollBox1->viewport()->width() < 600, true);
        QCOMPARE(p.Panel2->x(), 0);
        QVERIFY(p.ScrollBox1->horizontalScrollBar()->maximum() > 0);
        QVERIFY(p.ScrollBox1->verticalScrollBar()->maximum() > 0);

        p.resize(1000, 900);
        QTRY_VERIFY(p.ScrollBox1->viewport()->width() > 600);
        QCOMPARE(p.Panel2->x(), (p.ScrollBox1->viewport()->width() - 600) / 2);
        QCOMPARE(p.Panel2->y(), 0);
        QCOMPARE(p.ScrollBox1->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(p.PageBitmap().image().cacheKey(), rendered);
    }

    // "Zamknij" ends the modal preview.
    void closeButton()
    {
        Dialog d(1, 1, true);
        d.dialog.show();
        bool seen = false;
        whenModal<TFrmPodglad>([&](TFrmPodglad *p) {
            QCOMPARE(p->BitBtn1->text(), QStringLiteral("&Zamknij"));
            seen = true;
            QTest::mouseClick(p->BitBtn1, Qt::LeftButton);
            QVERIFY(!p->isVisible());
        });
        QTest::mouseClick(d.dialog.BitBtn3, Qt::LeftButton);
        QVERIFY(seen);
        QVERIFY(d.dialog.isVisible());
    }
};

VORN_TEST(TestFrmPodglad)
#include "tst_F_Podglad.moc"
