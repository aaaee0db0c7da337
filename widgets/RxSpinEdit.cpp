/*
 * Whole-number edit with step buttons whose only value state is the line edit's text. Value parses
 * that text, SetValue limits and truncates before writing it, and the buttons and the Up and Down
 * keys all go through step, which writes the stepped value and then calls the matching click
 * handler.
 */
#include "widgets/RxSpinEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TRxSpinEdit::TRxSpinEdit(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_up(new QToolButton(this)),
      m_down(new QToolButton(this))
{
    m_edit->setText(QStringLiteral("0"));
    // Signs are accepted anywhere, so text such as "1-2" can stand in the field; Value then reads
    // it as the truncated MinValue.
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9+-]*")), m_edit));
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);

    for (QToolButton *b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        // The buttons take no focus, so the caret stays in the edit while they are clicked.
        b->setFocusPolicy(Qt::NoFocus);
        // Half the edit's height each, so the two stacked buttons together match it.
        b->setFixedHeight(m_edit->sizeHint().height() / 2);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_edit);
    row->addLayout(buttons);
    setFocusPolicy(Qt::StrongFocus);

    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
}

double TRxSpinEdit::Value() const
{
    bool ok = false;
    const long long n = m_edit->text().toLongLong(&ok);
    // Fallback example: a MinValue of -3.7 reads as -3.
    return ok ? double(n) : std::trunc(m_minValue);
}

double TRxSpinEdit::limited(double value) const
{
    if (m_minValue != m_maxValue)
        value = std::clamp(value, m_minValue, m_maxValue);
    return value;
}

void TRxSpinEdit::SetValue(double value)
{
    // Truncation goes toward zero: 2.7 is shown as "2" and -2.7 as "-2".
    const QString text = QString::number(static_cast<long long>(std::trunc(limited(value))));
    // Only a different text counts as a change.
    if (text != m_edit->text())
        m_edit->setText(text);
}

long long TRxSpinEdit::AsInteger() const
{
    return static_cast<long long>(std::trunc(Value()));
}

QString TRxSpinEdit::Text() const
{
    return m_edit->text();
}

void TRxSpinEdit::step(int direction)
{
    // At a limit the text stays the same, so OnChange does not fire, but the click handler still
    // does.
    SetValue(Value() + direction * m_increment);
    const auto &handler = direction > 0 ? OnTopClick : OnBottomClick;
    if (handler)
        handler(this);
}

bool TRxSpinEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                step(key == Qt::Key_Up ? +1 : -1);
                // Consumed, so the edit does not also act on the key.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Typed values may stray outside the limits only while editing.
            const double v = Value();
            // Typed text outside the limits is written back clamped once the field loses focus.
            if (limited(v) != v)
                SetValue(v);
        }
    }
    return QWidget::eventFilter(watched, event);
}
