#pragma once
// Helpers the main-program tests share: documents on disk, answering the
// modal boxes and dialogs a user would answer, and a clean start per test.

#include "app/F_Child.h"
#include "app/F_Main.h"
#include "app/F_Splash.h"
#include "app/U_Start.h"
#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "document/U_VrkPlik.h"
#include "platform/settings/SettingsStore.h"
#include "widgets/MRUManager.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace apptest {

// A valid document with the given title and number of series.
inline void writeDocument(const QString &path, const QString &title, int series = 1)
{
    TPolarGraph graph;
    for (int i = 0; i < series; ++i) {
        TSeries *s = graph.Series(i);
        s->Name = QStringLiteral("S%1").arg(i);
        s->Add(0, -3);
        s->Add(90, -10);
    }
    TVrkFile file(&graph, path);
    file.SetTitle(title);
    file.Save();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// All the file holds; empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs f on every modal window of type T that shows from now on, until
// the returned handle is dropped.
template <typename T> std::shared_ptr<QTimer> onModal(std::function<void(T *)> f)
{
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [f] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible())
            f(w);
    });
    timer->start();
    return timer;
}

// Answers every message box with the given button and keeps their texts.
struct BoxAnswerer {
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    QStringList captions;
    QList<QStringList> buttons; // the texts of each box's buttons
    std::shared_ptr<QTimer> timer;
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        timer = onModal<QMessageBox>([this, answer](QMessageBox *box) {
            texts << box->text();
            icons << box->icon();
            captions << box->windowTitle();
            QStringList names;
            for (QAbstractButton *button : box->buttons())
                names << button->text();
            buttons << names;
            QAbstractButton *b = box->button(answer);
            if (!b)
                b = box->buttons().value(0);
            b->click();
        });
    }
};

// Answers the message boxes that come up, in turn, as the user would: a
// click on a button, Escape, or the box's close button (boxes beyond the
// list get their first button). Keeps their texts and buttons.
struct BoxReplies {
    enum Reply { Yes, No, Cancel, Escape, CloseButton };
    QList<Reply> replies;
    QStringList texts;
    QList<QStringList> buttons;
    std::shared_ptr<QTimer> timer;
    explicit BoxReplies(QList<Reply> answers) : replies(std::move(answers))
    {
        timer = onModal<QMessageBox>([this](QMessageBox *box) {
            texts << box->text();
            QStringList names;
            for (QAbstractButton *button : box->buttons())
                names << button->text().remove(QLatin1Char('&'));
            names.sort();
            buttons << names;
            const Reply reply = replies.isEmpty() ? Yes : replies.takeFirst();
            if (reply == Escape) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (reply == CloseButton) {
                box->close();
            } else {
                const auto standard = reply == Yes ? QMessageBox::Yes : reply == No ? QMessageBox::No
                                                                                    : QMessageBox::Cancel;
                QAbstractButton *b = box->button(standard);
                (b ? b : box->buttons().value(0))->click();
            }
        });
    }
};

// Accepts the next file dialogs with the given names in turn (an empty name
// cancels) and keeps what each proposed.
struct FileDialogAnswerer {
    QStringList proposed;
    QStringList answers;
    std::shared_ptr<QTimer> timer;
    bool m_answering = false; // this showing's proposal is recorded
    int m_waited = 0;
    explicit FileDialogAnswerer(QStringList names) : answers(std::move(names))
    {
        timer = onModal<QFileDialog>([this](QFileDialog *d) {
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!m_answering) {
                proposed << QDir(d->directory()).filePath(edit ? edit->text() : QString());
                m_answering = true;
            }
            const QString next = answers.isEmpty() ? QString() : answers.first();
            if (next.isEmpty()) {
                if (!answers.isEmpty())
                    answers.removeFirst();
                m_answering = false;
                m_waited = 0;
                d->reject();
                return;
            }
            // Typed into the name field, as a user would; typing there
            // drops the proposed file's selection in the list (when the
            // field has the focus, which a dialog of the tests may lack).
            for (QAbstractItemView *view : d->findChildren<QAbstractItemView *>())
                if (view->selectionModel() && view->selectionModel()->hasSelection())
                    view->clearSelection();
            if (edit)
                edit->setText(next);
            else
                d->selectFile(next);
            // A dialog still reading its folder may put its own selection
            // back into the field; answer on a later tick then (a dialog
            // that adds a suffix of its own is answered after a while).
            if (QDir::cleanPath(d->selectedFiles().value(0)) != QDir::cleanPath(next) && ++m_waited < 50)
                return;
            m_waited = 0;
            static_cast<QDialog *>(d)->accept(); // runs the dialog's own checks
            if (!d->isVisible()) {
                answers.removeFirst();
                m_answering = false;
            }
        });
    }
};

// A store, globals and temporary folder as on a first start.
inline void resetProgramState(const QString &tempDir)
{
    // The simulated bench, unless a test chooses otherwise.
    qputenv("VORN_PORT", "simulated");
    qputenv("VORN_AUDIO", "simulated");
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Brenholt"))
        .removeRecursively();
    TempDir = tempDir;
    DocWindowState = 2;
    DocumentSize = 100;
}

// Start-up as the program runs it, without the event loop; the main window
// is shown so that its first showing runs.
inline void startProgram(const QStringList &documents = {})
{
    StartUp(documents, [] {
        FrmMain->resize(1024, 768);
        FrmMain->show();
    });
    QVERIFY(QTest::qWaitForWindowExposed(FrmMain));
    FrmMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmMain));
    // The splash goes a while after the frame's first picture.
    QTRY_VERIFY_WITH_TIMEOUT(!FrmSplash, 10000);
}

// A shortcut key typed in the main window (which a closed dialog may have
// left inactive).
inline void typeShortcut(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    FrmMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmMain));
    QTest::keyClick(FrmMain, key, modifiers);
}

// Lets the program go idle once, so the update rules run.
inline void idle()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

inline QStringList captions()
{
    QStringList list;
    if (FrmMain)
        for (TFrmChild *c : FrmMain->DocumentWindows())
            list << c->Caption();
    return list;
}

// Closes the main window as the user would; true when the program ended.
// The reminder to switch the turntable off (a plain box) is confirmed and
// its text kept in *reminder.
inline bool closeProgram(QString *reminder = nullptr)
{
    auto confirm = onModal<QMessageBox>([reminder](QMessageBox *box) {
        if (box->icon() != QMessageBox::NoIcon)
            return;
        if (reminder)
            *reminder = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    bool ended = false;
    QMetaObject::Connection c = QObject::connect(FrmMain, &TFrmMain::Closed, [&] { ended = true; });
    FrmMain->close();
    QObject::disconnect(c);
    return ended;
}

inline void endProgram()
{
    FinishRun();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace apptest
