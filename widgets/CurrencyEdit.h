#pragma once
// Edit for a number with a fractional part.

#include <QLineEdit>

class TCurrencyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCurrencyEdit(QWidget *parent = nullptr);

    // The typed number; either "." or "," separates the fraction, and text
    // that is no number reads as 0.
    double Value() const;
    void SetValue(double value);
};
