#include "app/F_Splash.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QVBoxLayout>

TFrmSplash *FrmSplash = nullptr;

namespace {
constexpr int ImageWidth = 300;
constexpr int ImageHeight = 225;
} // namespace

TFrmSplash::TFrmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Vorn"));
    Image1 = new QLabel(this);
    QPixmap picture(ImageWidth, ImageHeight);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        QSvgRenderer(QStringLiteral(":/app/splash.svg")).render(&p);
    }
    Image1->setPixmap(picture);
    Image1->setFixedSize(ImageWidth, ImageHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    setFixedSize(ImageWidth, ImageHeight);
    if (QScreen *screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    // Seen while the rest of the program is created.
    repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
