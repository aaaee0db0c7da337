#include "portmon/LPTUnit.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("portmon"));
    QApplication::setApplicationDisplayName(QStringLiteral("LPT Monitor"));
    TLPTForm form;
    LPTForm = &form;
    form.show();
    const int result = app.exec();
    LPTForm = nullptr;
    return result;
}
