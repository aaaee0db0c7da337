#pragma once
// Whole-number spin edit: a text field with up and down buttons. Value writes
// are held to MinValue..MaxValue (no limit when the two are equal); typed
// text is not, until the field loses focus.

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class TRxSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit TRxSpinEdit(QWidget *parent = nullptr);

    // The text as a whole number; text that is none reads as MinValue truncated.
    double Value() const;
    // Limited, made whole and shown.
    void SetValue(double value);
    long long AsInteger() const;

    double MinValue() const { return m_minValue; }
    void SetMinValue(double value) { m_minValue = value; }
    double MaxValue() const { return m_maxValue; }
    void SetMaxValue(double value) { m_maxValue = value; }
    double Increment() const { return m_increment; }
    void SetIncrement(double value) { m_increment = value; }

    QString Text() const;
    QLineEdit *Edit() const { return m_edit; }
    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }

    // Fired whenever the shown text changes, typed or written.
    std::function<void(TRxSpinEdit *)> OnChange;
    // Fired after a step, so they see the stepped value.
    std::function<void(TRxSpinEdit *)> OnTopClick;
    std::function<void(TRxSpinEdit *)> OnBottomClick;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double limited(double value) const;
    void step(int direction);

    QLineEdit *m_edit;
    QToolButton *m_up;
    QToolButton *m_down;
    double m_minValue = 0;
    double m_maxValue = 0;
    double m_increment = 1;
};
