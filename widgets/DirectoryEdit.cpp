/*
 * Lays out a line edit and a browse button in one tight row, with focus passed to the edit; the
 * button runs browse, which asks ChooseFolder, by default the desktop folder dialog, starting at
 * the typed text.
 */
#include "widgets/DirectoryEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TDirectoryEdit::TDirectoryEdit(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    m_button->setText(QStringLiteral("…"));
    // The button takes no focus, so clicking it keeps focus in the text field.
    m_button->setFocusPolicy(Qt::NoFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_edit);
    row->addWidget(m_button);
    setFocusProxy(m_edit);

    ChooseFolder = [](QWidget *p, const QString &prompt, const QString &start) {
        return QFileDialog::getExistingDirectory(p, prompt, start);
    };
    connect(m_button, &QToolButton::clicked, this, &TDirectoryEdit::browse);
}

QString TDirectoryEdit::Text() const
{
    return m_edit->text();
}

void TDirectoryEdit::SetText(const QString &text)
{
    m_edit->setText(text);
}

void TDirectoryEdit::browse()
{
    // Both dialog kinds get the desktop's folder dialog.
    const QString chosen = ChooseFolder ? ChooseFolder(this, DialogText, Text()) : QString();
    // An empty answer means cancelled and keeps the typed folder.
    if (!chosen.isEmpty())
        m_edit->setText(chosen);
}
