#include "app/F_Splash.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

TFrmSplash *FrmSplash = nullptr;

namespace {
constexpr int ImageWidth = 300;
constexpr int ImageHeight = 225;
// How long start-up waits for the window system to put the splash up.
constexpr int PaintWait = 1000;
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
    // Seen while the rest of the program is created. A window manager maps
    // the window a while after show(), and only a mapped window is painted.
    const QDeadlineTimer deadline(PaintWait);
    QTimer wake;
    wake.setSingleShot(true);
    while (!m_painted && !deadline.hasExpired()) {
        wake.start(int(deadline.remainingTime()));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TFrmSplash::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    m_painted = true;
}
