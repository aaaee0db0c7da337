#pragma once
// Answers every message box that comes up while it lives, as a user
// pressing its default button would, and keeps what each one said.

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace vorntest {

class ModalBoxes {
public:
    ModalBoxes()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            captions << box->windowTitle();
            icons << box->icon();
            box->done(QMessageBox::Ok);
        });
        m_timer.start();
    }

    QStringList texts;
    QStringList captions;
    QList<QMessageBox::Icon> icons;

private:
    QTimer m_timer;
};

} // namespace vorntest
