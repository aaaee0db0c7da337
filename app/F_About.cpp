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
    pm.fill(QColor(0x1d, 0x2c, 0x45));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The left part of the splash picture: the polar pattern and the name.
    QSvgRenderer splash(QStringLiteral(":/app/splash.svg"));
    p.save();
    p.scale(96.0 / 225.0, 96.0 / 225.0);
    splash.render(&p, QRectF(0, 0, 300, 225));
    p.restore();
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(140, 0, 115, 96), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vorn"));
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
    auto *notice = new QLabel(QStringLiteral("Program rozpowszechniany bez gwarancji."), this);
    notice->setAlignment(Qt::AlignHCenter);
    layout->addWidget(notice);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
    // Esc closes the box through QDialog's reject, as a cancel button would.
}
