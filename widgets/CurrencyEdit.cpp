/*
 * Line edit whose text is read as a double with point or comma, and written with up to 15
 * significant digits.
 */
#include "widgets/CurrencyEdit.h"

TCurrencyEdit::TCurrencyEdit(QWidget *parent) : QLineEdit(parent)
{
    setText(QStringLiteral("0"));
}

double TCurrencyEdit::Value() const
{
    QString t = text().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0.0;
}

void TCurrencyEdit::SetValue(double value)
{
    setText(QString::number(value, 'g', 15));
}
