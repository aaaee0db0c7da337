#include "measurement/F_Pomiar.h"

#include "measurement/F_StolikKontrol.h"
#include "widgets/U_VrkUtils.h"
#include "widgets/VornMessages.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TFrmPomiar *FrmPomiar = nullptr;

namespace {

// Lines the status wraps into; the dialog keeps one size for all of them.
constexpr int kStatusLines = 4;
constexpr int kStatusWidth = 380;

} // namespace

TFrmPomiar::TFrmPomiar(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Pomiar"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    GroupBox1 = new QGroupBox(this);
    QFont bold = GroupBox1->font();
    bold.setBold(true);
    GroupBox1->setFont(bold);
    lblStatusTyp = new QLabel(QStringLiteral("Status:"), GroupBox1);
    lblStatus = new QLabel(GroupBox1);
    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setRange(0, 100);
    for (QWidget *w : {static_cast<QWidget *>(lblStatusTyp), static_cast<QWidget *>(lblStatus),
                       static_cast<QWidget *>(ProgressBar1)}) {
        QFont f = w->font();
        f.setBold(false);
        w->setFont(f);
    }
    // The longest status wraps within a fixed box, and the progress bar
    // keeps its place when hidden: the dialog never changes size, so that
    // "Zamknij" stays under the pointer.
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatus->setFixedSize(kStatusWidth, lblStatus->fontMetrics().lineSpacing() * kStatusLines);
    lblStatusTyp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy keep = ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(keep);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(lblStatusTyp, 0, Qt::AlignTop);
    statusRow->addWidget(lblStatus, 1);
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addLayout(statusRow);
    groupLayout->addWidget(ProgressBar1);

    BitBtn1 = new QPushButton(QStringLiteral("Start"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Zamknij"), this);
    btnExtra = new QToolButton(this);
    btnExtra->setText(QStringLiteral("+"));
    QSizePolicy keepExtra = btnExtra->sizePolicy();
    keepExtra.setRetainSizeWhenHidden(true);
    btnExtra->setSizePolicy(keepExtra);
    btnExtra->hide();
    // Enter presses the focused button, as Space does.
    BitBtn1->setAutoDefault(true);
    BitBtn2->setAutoDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnExtra);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(btnExtra, &QToolButton::clicked, this, [this] { btnExtraClick(); });

    // Sized for the longest stage.
    GroupBox1->setTitle(QStringLiteral("Ustawienia początkowe"));
    setFixedSize(sizeHint());
    FormCreate();
}

TFrmPomiar::~TFrmPomiar()
{
    // A run still under way stops with the dialog, which it no longer tells.
    if (m_run)
        m_run->disconnect(this);
    m_run.reset();
    if (FrmPomiar == this)
        FrmPomiar = nullptr;
}

void TFrmPomiar::FormCreate()
{
    Cancelled = false;
    Idle = true;
    UseInternalGenerator = true;
    ProgressBar1->setValue(0);
    SetStage(QString());
    SetStatus(QString());
}

void TFrmPomiar::SetStage(const QString &Text)
{
    GroupBox1->setTitle(Text);
}

void TFrmPomiar::SetStatus(const QString &Text)
{
    lblStatus->setText(Text);
    // The whole text when the box cuts it.
    lblStatus->setToolTip(Text);
}

void TFrmPomiar::BitBtn1Click()
{
    RunMeasurement();
}

void TFrmPomiar::makeRun()
{
    if (!m_run) {
        m_run = std::make_unique<TMeasurementRun>(FrmStolikKontrol, TMeasurementRun::Kind::Measurement);
        connect(m_run.get(), &TMeasurementRun::Changed, this, [this] { showRun(); });
        connect(m_run.get(), &TMeasurementRun::Finished, this, [this] { runFinished(); });
    }
    m_run->Graph = Graph;
    m_run->SeriesName = SeriesName;
    m_run->SeriesColor = SeriesColor;
    m_run->UseInternalGenerator = UseInternalGenerator;
    m_run->Cancelled = false;
    Cancelled = false;
}

void TFrmPomiar::RunMeasurement()
{
    // One run at a time, and one per dialog.
    if (!FrmStolikKontrol || TMeasurementRun::Active()
        || (m_run && m_run->CurrentPhase() != TMeasurementRun::Phase::Ready))
        return;
    makeRun();
    Idle = false;
    BitBtn1->setEnabled(false);
    if (!m_run->Start()) {
        Idle = true;
        BitBtn1->setEnabled(true);
    }
}

void TFrmPomiar::btnExtraClick()
{
    if (TMeasurementRun::Active())
        return;
    makeRun();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    m_run->Recompute();
}

void TFrmPomiar::showRun()
{
    if (!m_run)
        return;
    if (m_run->Stage() != GroupBox1->title() && !m_run->Stage().isEmpty())
        SetStage(m_run->Stage());
    SetStatus(m_run->Status());
    // The sweep's progress comes as WM_SCANPROGRESS.
    if (m_run->CurrentPhase() == TMeasurementRun::Phase::Computation)
        ProgressBar1->setValue(m_run->Progress());
}

void TFrmPomiar::runFinished()
{
    showRun();
    ClippedSamples = m_run->ClippedSamples;
    Cancelled = Cancelled || m_run->Cancelled;
    ProgressBar1->hide();
    BitBtn1->setEnabled(false);
    Idle = true;
    if (Cancelled || m_closePending) {
        m_closePending = false;
        // Once the handler has returned, as a modal result would.
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
        return;
    }
    // Told once the run has ended, from the event loop: not from inside the
    // event that ended it.
    const QString error = m_run->ErrorText, warning = m_run->WarningText;
    QTimer::singleShot(0, this, [this, error, warning] {
        if (!error.isEmpty())
            QMessageBox::critical(this, QStringLiteral("Vorn"), error);
        if (!warning.isEmpty())
            QMessageBox::warning(this, QStringLiteral("Vorn"), warning);
    });
}

void TFrmPomiar::BitBtn2Click()
{
    if (m_run && m_run->Running()) {
        if (m_run->Recomputing()) {
            m_closePending = true; // "+" computes: it ends first
            return;
        }
        m_run->Stop(); // its Cancelled becomes the dialog's as it ends
        return;
    }
    QDialog::reject();
}

void TFrmPomiar::reject()
{
    if (m_run && m_run->Running())
        BitBtn2Click();
    else
        QDialog::reject();
}

void TFrmPomiar::closeEvent(QCloseEvent *e)
{
    if (m_run && m_run->Running()) {
        e->ignore();
        BitBtn2Click();
        return;
    }
    QDialog::closeEvent(e);
}

bool TFrmPomiar::event(QEvent *e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        const auto *m = static_cast<WindowMessageEvent *>(e);
        switch (m->Msg) {
        case WM_SCANPROGRESS: ProgressBar1->setValue(int(m->WParam)); return true;
        // The run itself opens, starts and ends the recording.
        case WM_ATSTART:
        case WM_SCANSTART:
        case WM_SCANEND: return true;
        default: break;
        }
    }
    return QDialog::event(e);
}

void TFrmPomiar::keyPressEvent(QKeyEvent *e)
{
    for (const QChar c : e->text())
        FormKeyPress(c);
    QDialog::keyPressEvent(e);
}

void TFrmPomiar::FormKeyPress(QChar Key)
{
    if (MatchAccessWord(Key, AccessWord, AccessWordPos))
        btnExtra->setVisible(btnExtra->isHidden());
}
