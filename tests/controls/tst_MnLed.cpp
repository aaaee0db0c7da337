/*
 * Checks the small lamp control: its defaults, and the exact pixels of its one-pixel bevel frame
 * around the lamp colour. It also checks the four colour presets, and how setting either colour by
 * hand turns the preset into a custom one. Finally it checks that setters repaint only when a
 * value really changes. Pictures come from the probe helpers, which grab the widget and compare
 * colours as 0xRRGGBB with system colours resolved.
 */
#include "controls/MnLed.h"
#include "tests/controls/WidgetProbe.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QPainter>
#include <QTest>

using namespace vorntest;

class TestMnLed : public QObject {
    Q_OBJECT
private slots:
    void newLamp()
    {
        TMnLed led;
        QCOMPARE(led.size(), QSize(16, 8));
        QCOMPARE(led.Active(), false);
        QCOMPARE(led.BevelStyle(), TMnLed::bsLowered);
        QCOMPARE(led.LedColor(), TMnLed::lcGreen);
        // The default green preset pairs lime when lit with green when dark.
        QCOMPARE(led.OnColor(), clLime);
        QCOMPARE(led.OffColor(), clGreen);
        QVERIFY(led.isEnabled());
    }

    void framePixels_data()
    {
        QTest::addColumn<int>("bevel");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<TColor>("fill");
        QTest::addColumn<TColor>("first");
        QTest::addColumn<TColor>("second");
        // Lowered puts the shadow on top and left and the highlight on bottom and right; raised
        // swaps them. A disabled lamp is expected to look exactly like an enabled one.
        QTest::newRow("lowered, dark") << int(TMnLed::bsLowered) << false << true << clGreen
                                       << clBtnShadow << clBtnHighlight;
        QTest::newRow("lowered, lit") << int(TMnLed::bsLowered) << true << true << clLime
                                      << clBtnShadow << clBtnHighlight;
        QTest::newRow("raised, lit") << int(TMnLed::bsRaised) << true << true << clLime
                                     << clBtnHighlight << clBtnShadow;
        QTest::newRow("disabled draws the same") << int(TMnLed::bsLowered) << true << false
                                                 << clLime << clBtnShadow << clBtnHighlight;
    }

    void framePixels()
    {
        QFETCH(int, bevel);
        QFETCH(bool, active);
        QFETCH(bool, enabled);
        QFETCH(TColor, fill);
        QFETCH(TColor, first);
        QFETCH(TColor, second);
        // The frame checks can only tell the bevels apart if the two system colours differ on this
        // platform.
        QVERIFY(rgb(clBtnShadow) != rgb(clBtnHighlight));

        TMnLed led;
        led.SetBevelStyle(TMnLed::TBevelStyle(bevel));
        led.SetActive(active);
        led.setEnabled(enabled);
        const QImage img = picture(led);
        QCOMPARE(img.size(), QSize(16, 8));

        // Inner 14 x 6 in the lamp colour.
        QCOMPARE(countPixels(img, QRect(1, 1, 14, 6), rgb(fill)), 14 * 6);
        // Left column and top row in the first colour but the top-right corner;
        // right column and bottom row in the second but the bottom-left corner.
        for (int x = 0; x < 16; ++x) {
            // The top-right corner (15, 0) takes the second colour and the bottom-left (0, 7) the
            // first, so the two L shapes meet at those corners.
            QCOMPARE(img.pixel(x, 0) & 0xFFFFFF, x == 15 ? rgb(second) : rgb(first));
            QCOMPARE(img.pixel(x, 7) & 0xFFFFFF, x == 0 ? rgb(first) : rgb(second));
        }
        for (int y = 1; y < 7; ++y) {
            QCOMPARE(img.pixel(0, y) & 0xFFFFFF, rgb(first));
            QCOMPARE(img.pixel(15, y) & 0xFFFFFF, rgb(second));
        }
    }

    void colourPresets_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<TColor>("on");
        QTest::addColumn<TColor>("off");
        QTest::newRow("red") << int(TMnLed::lcRed) << clRed << clMaroon;
        QTest::newRow("yellow") << int(TMnLed::lcYellow) << clYellow << clOlive;
        QTest::newRow("blue") << int(TMnLed::lcBlue) << clAqua << clBlue;
        QTest::newRow("green") << int(TMnLed::lcGreen) << clLime << clGreen;
    }

    void colourPresets()
    {
        QFETCH(int, preset);
        QFETCH(TColor, on);
        QFETCH(TColor, off);
        TMnLed led;
        // Start from another preset so that green is a change too.
        led.SetLedColor(preset == TMnLed::lcRed ? TMnLed::lcBlue : TMnLed::lcRed);
        led.SetLedColor(TMnLed::TLedColor(preset));
        QCOMPARE(int(led.LedColor()), preset);
        QCOMPARE(led.OnColor(), on);
        QCOMPARE(led.OffColor(), off);
        led.SetActive(true);
        // (5, 3) lies in the inner 14 × 6 area, so a lit lamp shows its on colour there.
        QCOMPARE(picture(led).pixel(5, 3) & 0xFFFFFF, rgb(on));
    }

    void colourChangesMakeThePairCustom()
    {
        TMnLed led;
        led.SetLedColor(TMnLed::lcRed);
        // Stored settings apply the preset first, then its own colours.
        led.SetOnColor(clRed);
        led.SetOffColor(clMaroon);
        QCOMPARE(led.LedColor(), TMnLed::lcRed);
        // A colour that differs from the preset's turns the lamp into lcCustom and keeps the other
        // colour as it was.
        led.SetOnColor(clAqua);
        QCOMPARE(led.LedColor(), TMnLed::lcCustom);
        QCOMPARE(led.OffColor(), clMaroon);
        // Choosing lcCustom itself leaves both stored colours untouched.
        led.SetLedColor(TMnLed::lcCustom);
        QCOMPARE(led.OnColor(), clAqua);
        QCOMPARE(led.OffColor(), clMaroon);

        TMnLed other;
        // Changing only the off colour of a default lamp makes it custom too, while the on colour
        // stays the preset's lime.
        other.SetOffColor(clNavy);
        QCOMPARE(other.LedColor(), TMnLed::lcCustom);
        QCOMPARE(other.OnColor(), clLime);
    }

    void repaintOnlyOnChange()
    {
        QWidget window;
        window.resize(60, 40);
        auto *led = new TMnLed(&window);
        led->move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Counting starts once the window is exposed, so its first paint is not counted.
        PaintCounter paints(led);

        // Each pass delivers posted events; the second pass catches events posted while the first
        // was handled.
        const auto settle = [] {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        settle();
        paints.count = 0;
        // Every value set here is already the lamp's default, so none of these setters may
        // schedule a paint.
        led->SetActive(false);
        led->SetBevelStyle(TMnLed::bsLowered);
        led->SetLedColor(TMnLed::lcGreen);
        led->SetOnColor(clLime);
        led->SetOffColor(clGreen);
        settle();
        QCOMPARE(paints.count, 0);

        led->SetActive(true);
        // QTRY_VERIFY runs the event loop until the update posted by SetActive is delivered.
        QTRY_VERIFY(paints.count > 0);
        const QImage lit = picture(*led);
        QCOMPARE(lit.pixel(5, 3) & 0xFFFFFF, rgb(clLime));

        // Several lamps side by side, magnified, for a person to look at.
        QImage sheet(16 * 4 + 5 * 3, 8 * 2 + 3 * 3, QImage::Format_RGB32);
        sheet.fill(ToQColor(clBtnFace));
        const TMnLed::TLedColor presets[] = {TMnLed::lcRed, TMnLed::lcYellow, TMnLed::lcGreen,
                                             TMnLed::lcBlue};
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 4; ++col) {
                TMnLed lamp;
                lamp.SetLedColor(presets[col]);
                lamp.SetActive(row == 0);
                lamp.SetBevelStyle(row == 0 ? TMnLed::bsLowered : TMnLed::bsRaised);
                QPainter p(&sheet);
                // Cells step by lamp size plus gap, 19 across and 11 down; the top row is lit and
                // lowered, the bottom row dark and raised.
                p.drawImage(3 + col * 19, 3 + row * 11, picture(lamp));
            }
        }
        // The sheet is scaled eight times and saved for a person to look at; nothing is compared.
        savePicture(sheet.scaled(sheet.size() * 8), QStringLiteral("leds.png"));
    }
};

VORN_TEST(TestMnLed)
#include "tst_MnLed.moc"
