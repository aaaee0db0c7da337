#include "app/F_About.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {
QPixmap banner()
{
    QPixmap pm(255, 96);
    QPainter p(&pm);
    // The splash's background, so the pattern has no edge of its own.
    QLinearGradient background(0, 0, 0, 96);
    background.setColorAt(0, QColor(0x1d, 0x2c, 0x45));
    background.setColorAt(1, QColor(0x0c, 0x14, 0x24));
    p.fillRect(pm.rect(), background);
    p.setRenderHint(QPainter::Antialiasing);
    // The polar pattern of the splash picture (its left 192 of 300 units,
    // without the splash's own wordmark), then the name, once.
    QSvgRenderer splash(QStringLiteral(":/app/splash.svg"));
    p.save();
    p.scale(96.0 / 225.0, 96.0 / 225.0);
    p.setClipRect(QRectF(0, 0, 192, 225));
    splash.render(&p, QRectF(0, 0, 300, 225));
    p.restore();
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(92, 0, 155, 96), Qt::AlignCenter, QStringLiteral("Vorn"));
    return pm;
}
} // namespace

TFrmAbout::TFrmAbout(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("O programie..."));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(257, 216);

    auto *layout = new QVBoxLayout(this);
    // Edge to edge: the banner panel and the notice line need the full width.
    layout->setContentsMargins(0, 1, 0, 8);
    layout->setSpacing(6);

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto *image = new QLabel(panel);
    image->setPixmap(banner());
    image->setFixedSize(255, 96);
    panelLayout->addWidget(image);
    layout->addWidget(panel);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/app/vorn.svg")).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *what = new QLabel(QStringLiteral("program do pomiaru charakterystyk kierunkowości głośników"), this);
    what->setWordWrap(true);
    texts->addWidget(what);
    texts->addWidget(new QLabel(QStringLiteral("wersja 1.0"), this));
    row->addLayout(texts, 1);
    layout->addLayout(row);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    // One line inside the box's margins, like the texts above it.
    auto *notice = new QLabel(QStringLiteral("Rozpowszechniany bez gwarancji."), this);
    notice->setAlignment(Qt::AlignHCenter);
    notice->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(notice);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
    // Esc closes the box through QDialog's reject, as a cancel button would.
}
