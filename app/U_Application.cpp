/*
 * Every event delivery passes through notify and RunGuarded, so an exception escaping a handler
 * reaches ShowCurrentException. That function rethrows the exception to choose a message by its
 * type and shows it with ShowErrorBox. All boxes carry the caption "Vorn". The question boxes set
 * their Polish button texts themselves, so they read alike whether or not InstallQtTranslation
 * found Qt's translation.
 */
#include "app/U_Application.h"

#include "base/Error.h"

#include <QAbstractButton>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <exception>
#include <new>

TVornApplication::TVornApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // No display name: the platform would append it to every window title.
    setApplicationName(QStringLiteral("Vorn"));
    InstallQtTranslation();
}

void InstallQtTranslation()
{
    // Owned by the application object, which must already exist; it is deleted here when no
    // translation file loads, so nothing gets installed.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_pl"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

bool TVornApplication::notify(QObject *receiver, QEvent *event)
{
    // A delivery that threw counts as not handled.
    return RunGuarded([&] { return QApplication::notify(receiver, event); });
}

bool RunGuarded(const std::function<bool()> &Deliver)
{
    try {
        return Deliver();
    } catch (...) {
        ShowCurrentException();
    }
    return false;
}

void ShowMessageBox(QMessageBox::Icon icon, const QString &text, QWidget *owner, Qt::TextFormat format)
{
    QMessageBox box(icon, QStringLiteral("Vorn"), text, QMessageBox::Ok, owner);
    box.setTextFormat(format);
    // Modal: it returns only once the user has answered.
    box.exec();
}

void ShowErrorBox(const QString &message, QWidget *owner)
{
    // Messages name files; a path is no markup.
    ShowMessageBox(QMessageBox::Critical, message, owner ? owner : QApplication::activeWindow(), Qt::PlainText);
}

namespace {

// Polish also without Qt's translation.
void nameTakNie(QMessageBox &box)
{
    // button() gives null for a button the box lacks, so both callers build their boxes with Yes
    // and No.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Tak"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nie"));
}

} // namespace

QMessageBox::StandardButton AskTakNieAnuluj(const QString &question, QWidget *owner, Qt::TextFormat format)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vorn"), question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner);
    box.setTextFormat(format);
    nameTakNie(box);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Anuluj"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    // exec gives the pressed standard button's value, so the cast yields Yes, No or Cancel.
    return QMessageBox::StandardButton(box.exec());
}

bool AskTakNie(const QString &question, QWidget *owner)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vorn"), question, QMessageBox::Yes | QMessageBox::No,
                    owner);
    box.setTextFormat(Qt::PlainText);
    nameTakNie(box);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ShowCurrentException(QWidget *owner)
{
    QString message;
    try {
        // Rethrows the exception being handled so each catch clause can pick its text; with no
        // exception in flight std::terminate is called, hence the catch-block rule.
        throw;
    } catch (const EVornError &e) {
        message = e.Message();
    } catch (const std::bad_alloc &) {
        message = QStringLiteral("Brak pamięci.");
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Nieznany błąd.");
    }
    // Showing the box must not throw again from inside a handler.
    try {
        ShowErrorBox(message, owner);
    } catch (...) {
    }
}
