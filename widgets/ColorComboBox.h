#pragma once
// Combo box of the 16 standard colours, each a swatch with its name.

#include "platform/canvas/Graphics.h"

#include <QComboBox>
#include <QStringList>

class TColorComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorComboBox(QWidget *parent = nullptr);

    // Names shown beside the swatches, in list order.
    QStringList ColorNames;

    // The stored colour: set by writing it or by choosing an entry. An
    // unlisted colour selects nothing but stays the value.
    TColor ColorValue() const { return m_value; }
    void SetColorValue(TColor color);

private:
    TColor m_value = clBlack;
};
