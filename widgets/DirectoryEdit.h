#pragma once
// Folder edit: a text field with a browse button that opens a folder dialog.
// The folder may also be typed.

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class TDirectoryEdit : public QWidget {
    Q_OBJECT
public:
    enum TDialogKind { dkVCL, dkWin32 };

    explicit TDirectoryEdit(QWidget *parent = nullptr);

    QString Text() const;
    void SetText(const QString &text);

    TDialogKind DialogKind = dkWin32;
    // Prompt shown by the folder dialog.
    QString DialogText;

    // Asks for a folder, starting at the current one; an empty answer means
    // cancelled. Replaceable so that tests need no modal dialog.
    std::function<QString(QWidget *parent, const QString &prompt, const QString &start)>
        ChooseFolder;

    QLineEdit *Edit() const { return m_edit; }
    QToolButton *BrowseButton() const { return m_button; }

private:
    void browse();

    QLineEdit *m_edit;
    QToolButton *m_button;
};
