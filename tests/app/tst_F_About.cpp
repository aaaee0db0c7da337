#include "app/F_About.h"
#include "app/F_Splash.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QLabel>
#include <QTest>

namespace {

// Text on the pictures is white; nothing else in them is that light.
bool light(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }

// The light columns of `img` gathered into words: runs of columns with light
// pixels, gaps narrower than `gap` joining letters into one word.
QList<QPair<int, int>> words(const QImage &img, int gap)
{
    QList<QPair<int, int>> out;
    int last = -gap - 1;
    for (int x = 0; x < img.width(); ++x) {
        bool any = false;
        for (int y = 0; y < img.height() && !any; ++y)
            any = light(img.pixel(x, y));
        if (!any)
            continue;
        if (x - last > gap)
            out.append({x, x});
        out.last().second = x;
        last = x;
    }
    return out;
}

} // namespace

// The splash picture and the about box, as the user sees them.
class TestSplashAndAbout : public QObject {
    Q_OBJECT
private slots:
    // The wordmark lies whole inside the picture, right of the pattern.
    void splashPictureHoldsTheWordmark()
    {
        TFrmSplash splash;
        QCOMPARE(splash.size(), QSize(300, 225));
        const QImage img = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!vorntest::savePicture(img, "splash.png").isEmpty());
        const QList<QPair<int, int>> found = words(img.copy(0, 50, 300, 60), 8);
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.at(0).second <= 295, qPrintable(QString::number(found.at(0).second)));
        QVERIFY2(found.at(0).first >= 184, qPrintable(QString::number(found.at(0).first)));
    }

    // The banner names the program once; the notice stays inside the margins.
    void aboutBox()
    {
        TFrmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.size(), QSize(257, 216));
        const QImage img = about.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!vorntest::savePicture(img.scaled(img.size() * 2), "about-box.png").isEmpty());
        QLabel *banner = nullptr;
        for (QLabel *l : about.findChildren<QLabel *>())
            if (l->pixmap().size() == QSize(255, 96))
                banner = l;
        QVERIFY(banner);
        const QImage bannerImg = banner->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(words(bannerImg, 8).size(), 1);

        QLabel *notice = nullptr;
        for (QLabel *l : about.findChildren<QLabel *>())
            if (l->text().contains(QStringLiteral("gwarancji")))
                notice = l;
        QVERIFY(notice);
        const QRect inside = about.rect().adjusted(8, 0, -8, 0);
        const QRect text(notice->mapTo(&about, notice->contentsRect().topLeft()), notice->contentsRect().size());
        QVERIFY(inside.contains(text));
        QVERIFY2(notice->fontMetrics().horizontalAdvance(notice->text()) <= text.width(),
                 qPrintable(notice->text()));
    }
};

VORN_TEST(TestSplashAndAbout)
#include "tst_F_About.moc"
