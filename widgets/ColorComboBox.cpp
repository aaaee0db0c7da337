/*
 * Fills the combo box with a swatch icon, a name and the colour value for each standard colour,
 * and keeps the chosen colour in m_value, updated from the selection or written directly.
 */
#include "widgets/ColorComboBox.h"

#include <QPainter>
#include <QPixmap>

namespace {
constexpr TColor standardColors[] = {
    clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
    clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite,
};

QColor toQColor(TColor c)
{
    // TColor keeps red in the low byte, then green, then blue: 0x00123456 gives red 0x56, green
    // 0x34, blue 0x12.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
} // namespace

TColorComboBox::TColorComboBox(QWidget *parent) : QComboBox(parent)
{
    ColorNames = {
        QStringLiteral("Czarny"),    QStringLiteral("Wiśniowy"),     QStringLiteral("Zielony"),
        QStringLiteral("Oliwkowy"),  QStringLiteral("Granatowy"),    QStringLiteral("Fioletowy "),
        QStringLiteral("Ciemnobłękitny"), QStringLiteral("Szary"),   QStringLiteral("Srebrny"),
        QStringLiteral("Czerwony"),  QStringLiteral("Jasnozielony"), QStringLiteral("Żółty"),
        QStringLiteral("Niebieski"), QStringLiteral("Różowy"),       QStringLiteral("Turkusowy"),
        QStringLiteral("Biały"),
    };
    const QSize swatch(16, 12);
    setIconSize(swatch);
    for (int i = 0; i < int(std::size(standardColors)); ++i) {
        QPixmap pix(swatch);
        pix.fill(toQColor(standardColors[i]));
        // Outlines the swatch with the painter's default pen; width and height less one keep the
        // outline inside the 16×12 pixmap.
        QPainter(&pix).drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
        addItem(QIcon(pix), ColorNames.at(i), QVariant::fromValue<uint>(standardColors[i]));
    }
    // Clearing the selection (-1) keeps the value.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_value = itemData(index).toUInt();
    });
    setCurrentIndex(0);
}

void TColorComboBox::SetColorValue(TColor color)
{
    // Stored first, because an unlisted colour gives index -1, which the index handler ignores.
    m_value = color;
    setCurrentIndex(findData(QVariant::fromValue<uint>(color)));
}
