#pragma once
// The application object of the main program and its default error handler:
// an error of ours (or any other exception) that escapes an event handler is
// shown in the standard error box instead of ending the program.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

class TVornApplication : public QApplication {
public:
    TVornApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Qt's own texts (standard buttons, file and print dialogs) in Polish, as
// the program's; left in English where the translation is not installed.
void InstallQtTranslation();

// Runs one delivery of an event; an exception escaping it is shown in the
// standard error box and gives false. The body of notify().
bool RunGuarded(const std::function<bool()> &Deliver);

// A box with caption "Vorn", the icon and one OK button.
void ShowMessageBox(QMessageBox::Icon icon, const QString &text, QWidget *owner, Qt::TextFormat format);
// The standard error box: caption "Vorn", error icon, one OK button, plain
// text; over the active window when no owner is given.
void ShowErrorBox(const QString &message, QWidget *owner = nullptr);

// A question whose answer may discard work: Tak / Nie / Anuluj (the
// buttons' texts set here, Polish also without Qt's translation), Tak the
// default, Escape and the box's close button meaning Anuluj; caption
// "Vorn", warning icon. Returns the button answered (Cancel for Anuluj).
// The question is plain text unless told otherwise.
QMessageBox::StandardButton AskTakNieAnuluj(const QString &question, QWidget *owner,
                                            Qt::TextFormat format = Qt::PlainText);

// A question whose Tak cannot be taken back: Tak / Nie, Nie the default and
// the answer of Escape and the close button; caption "Vorn", warning icon,
// plain text. True for Tak.
bool AskTakNie(const QString &question, QWidget *owner);

// Shows the message of the exception being handled; call it from a catch
// block only. Used by the default handler and by the few places that have
// to go on after an error (start-up steps, closing a document).
void ShowCurrentException(QWidget *owner = nullptr);
