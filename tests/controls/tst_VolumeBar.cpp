/*
 * Checks that TVolumeBar is a vertical fader whose Volume runs opposite to its track Position,
 * through its defaults, keyboard and mouse moves, the Volume–Position mapping at the range edges,
 * and a horizontal layout. ProbedBar asks the style where the thumb is drawn, so the checks cover
 * what the user sees as well as the stored value. Each slot builds its own bar. Slots that look at
 * the thumb show the bar and wait until it is exposed before asking for its geometry.
 */
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"
#include "controls/VolumeBar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

using namespace vorntest;

namespace {

// Where the style puts the thumb, as the user sees it.
class ProbedBar : public TVolumeBar {
public:
    // initStyleOption is protected in QSlider, so a subclass fills the option from the bar's
    // current state and asks the style for the handle rectangle in widget coordinates.
    QRect thumb() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }
};

} // namespace

class TestVolumeBar : public QObject {
    Q_OBJECT
private slots:
    void newBarIsAnUprightFader()
    {
        ProbedBar bar;
        QCOMPARE(bar.Orientation(), trVertical);
        QCOMPARE(bar.orientation(), Qt::Vertical);
        QCOMPARE(bar.size(), QSize(40, 132));
        QCOMPARE(bar.Min(), 0);
        QCOMPARE(bar.Max(), 65535);
        QCOMPARE(bar.Frequency(), 2048);
        QCOMPARE(bar.TickMarks(), tmBoth);
        QCOMPARE(bar.tickPosition(), QSlider::TicksBothSides);
        QCOMPARE(bar.Volume(), 0);
        // Volume reads as Max minus Position, so a fresh bar at Position 65535 is silent.
        QCOMPARE(bar.Position(), 65535);

        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Position 65535 must draw the thumb in the lowest quarter, because the top of the track
        // is Position 0.
        QVERIFY(bar.thumb().center().y() > bar.height() * 3 / 4);
        savePicture(bar.grab().toImage(), QStringLiteral("volumebar-bottom.png"));

        // Home takes the thumb to the top: the loudest setting.
        bar.setFocus();
        QTest::keyClick(&bar, Qt::Key_Home);
        QCOMPARE(bar.Position(), 0);
        QCOMPARE(bar.Volume(), 65535);
        QVERIFY(bar.thumb().center().y() < bar.height() / 4);

        // Up moves the thumb up, one step louder.
        QTest::keyClick(&bar, Qt::Key_End);
        // End puts the bar back at Position 65535. Up then lowers Position by one step, so Volume
        // goes from 0 to 1.
        QTest::keyClick(&bar, Qt::Key_Up);
        QCOMPARE(bar.Volume(), 1);
        QCOMPARE(bar.Position(), 65534);
    }

    void dragToTheTopIsFullVolume()
    {
        ProbedBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QPoint grip = bar.thumb().center();
        QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
        // y = -50 is above the widget. The drag must stop at the loudest end and stay in range.
        QTest::mouseMove(&bar, QPoint(grip.x(), -50));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(grip.x(), -50));
        QCOMPARE(bar.Volume(), 65535);
    }

    void volumeMirrorsPosition_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("readBack");
        // SetVolume stores Max - volume as Position: 65535 - 1000 = 64535. A volume outside
        // Min..Max leaves Position at Max, which reads back as 0.
        QTest::newRow("mid") << 0 << 65535 << 1000 << 64535 << 1000;
        QTest::newRow("top") << 0 << 65535 << 65535 << 0 << 65535;
        QTest::newRow("above max ignored") << 0 << 65535 << 65536 << 65535 << 0;
        QTest::newRow("below min ignored") << 0 << 65535 << -1 << 65535 << 0;
        // With Min other than 0 the track bar keeps the position in range.
        QTest::newRow("min 100, in range") << 100 << 300 << 150 << 150 << 150;
        // 250 maps to 300 - 250 = 50, which is below Min. Position is clamped to 100, and Volume
        // reads 300 - 100 = 200.
        QTest::newRow("min 100, clamped") << 100 << 300 << 250 << 100 << 200;
        QTest::newRow("min 100, below ignored") << 100 << 300 << 99 << 300 << 0;
    }

    void volumeMirrorsPosition()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, volume);
        QFETCH(int, position);
        QFETCH(int, readBack);
        TVolumeBar bar;
        bar.SetMin(min);
        bar.SetMax(max);
        // Each row starts at Position Max (Volume 0), so an ignored SetVolume shows as a read-back
        // of 0.
        bar.SetPosition(max);
        bar.SetVolume(volume);
        QCOMPARE(bar.Position(), position);
        QCOMPARE(bar.Volume(), readBack);
    }

    void horizontalKeepsTheMinimumLeft()
    {
        ProbedBar bar;
        bar.SetOrientation(trHorizontal);
        bar.resize(150, 40);
        bar.SetMax(10);
        bar.SetPosition(0);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Unlike the vertical bar, whose Position 0 is at the top, this bar puts Position 0 in the
        // left quarter, and Right raises it by one.
        QVERIFY(bar.thumb().center().x() < bar.width() / 4);
        bar.setFocus();
        QTest::keyClick(&bar, Qt::Key_Right);
        QCOMPARE(bar.Position(), 1);
    }
};

VORN_TEST(TestVolumeBar)
#include "tst_VolumeBar.moc"
