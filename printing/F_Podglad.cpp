/*
 * Print preview dialog that draws the print dialog's chosen charts into an off-screen bitmap,
 * which the paint box copies on each repaint. The print dialog is the parent or, failing that, the
 * global FrmPrint. The sheet panel gets a fixed pixel size by orientation, with the paint box
 * inset in it and a black shadow frame offset behind. Resize events from the scroll viewport and
 * from the sheet, caught by the event filter, keep the sheet laid out and centred. Rendering
 * happens once, on the first show, at the paint box's size then.
 */
#include "printing/F_Podglad.h"

#include "chart/PolarGraph.h"
#include "printing/F_Print.h"
#include "printing/PaintBox.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Gap between the sheet panel's edge and the paint box on each side; a 600 by 800 sheet gives a
// 584 by 784 paint box.
constexpr int kSheetBorder = 8;
// How far the black shadow frame behind the paint box is shifted right and down.
constexpr int kShadow = 2;
// Height of the bottom button bar; the scroll area takes the rest of the dialog's height.
constexpr int kBarHeight = 41;

// Restores the cursor however rendering ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TFrmPodglad::TFrmPodglad(QWidget *parent)
    : QDialog(parent), m_print(qobject_cast<TFrmPrint *>(parent))
{
    if (!m_print)
        m_print = FrmPrint;
    setWindowTitle(QStringLiteral("Podgląd wydruku"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("document-print-preview")));

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollContent = new QWidget;
    ScrollBox1->setWidget(ScrollContent);
    ScrollBox1->viewport()->installEventFilter(this);

    Panel2 = new QFrame(ScrollContent);
    Panel2->setFrameShape(QFrame::NoFrame);
    Panel2->installEventFilter(this);
    // Behind the sheet: created first, so it lies below it.
    Shape1 = new QFrame(Panel2);
    Shape1->setAutoFillBackground(true);
    QPalette shadow = Shape1->palette();
    shadow.setColor(QPalette::Window, Qt::black);
    Shape1->setPalette(shadow);
    PaintBox1 = new TPaintBox(Panel2);
    // Repaints only copy the bitmap that RenderPreview filled; the charts are drawn there, not
    // here.
    PaintBox1->OnPaint = [this](TPaintBox *, TCanvas &canvas) { canvas.Draw(0, 0, *m_pageBitmap); };

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::NoFrame);
    BitBtn1 = new QPushButton(QStringLiteral("&Zamknij"), Panel1);
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate
    m_pageBitmap = std::make_unique<TBitmap>();
    // With no print dialog at all the sheet is upright, and RenderPreview draws only the blank
    // sheet.
    const bool portrait = !m_print || m_print->cbPortret->isChecked();
    Panel2->resize(portrait ? 600 : 800, portrait ? 800 : 600);
    // The size it takes when the user restores it from maximised.
    resize(900, 700);
    setWindowState(Qt::WindowMaximized);
    CenterPage();
}

TFrmPodglad::~TFrmPodglad() = default;

void TFrmPodglad::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
    // Not anchored: the button keeps its place relative to the bar's width.
    BitBtn1->setGeometry((width() - 90) / 2, 8, 90, 25);
    ScrollBox1->setGeometry(0, 0, width(), height() - kBarHeight);
}

bool TFrmPodglad::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == ScrollBox1->viewport())
            CenterPage();
        else if (watched == Panel2)
            Panel2Resize();
    }
    // Events are only watched here, never consumed.
    return QDialog::eventFilter(watched, event);
}

void TFrmPodglad::CenterPage()
{
    const int client = ScrollBox1->viewport()->width();
    // Example: a 1000-pixel viewport and a 600-pixel sheet put the sheet at x 200; a viewport
    // narrower than the sheet puts it at 0 and lets the content scroll.
    const int left = client > Panel2->width() ? (client - Panel2->width()) / 2 : 0;
    Panel2->move(left, 0);
    // The content is at least as wide as the viewport, so the centring holds, and exactly as tall
    // as the sheet.
    ScrollContent->resize(std::max(client, Panel2->width()), Panel2->height());
}

void TFrmPodglad::Panel2Resize()
{
    PaintBox1->setGeometry(kSheetBorder, kSheetBorder, Panel2->width() - 2 * kSheetBorder,
                           Panel2->height() - 2 * kSheetBorder);
    // Same size as the paint box, moved by kShadow, so a 2-pixel black edge shows to the right and
    // below.
    Shape1->setGeometry(PaintBox1->geometry().translated(kShadow, kShadow));
    CenterPage();
}

void TFrmPodglad::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Later shows reuse the bitmap drawn the first time.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrmPodglad::FormShow()
{
    m_pageBitmap->SetSize(PaintBox1->width(), PaintBox1->height());
    RenderPreview();
}

void TFrmPodglad::RenderPreview()
{
    WaitCursor cursor;
    TCanvas &canvas = m_pageBitmap->Canvas();
    const TRect sheet = PaintBox1->ClientRect();
    // The white sheet with a thin black edge.
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    canvas.Rectangle(sheet);
    if (!m_print)
        return;

    // The count is refreshed from the print list, as printing does, and passed to ChartRect for
    // each chart's place.
    m_print->ChartCount = std::uint8_t(m_print->lstDest->count());
    for (int i = 0; i < m_print->lstDest->count(); ++i) {
        try {
            // Example is false, so each chart gets the place used for the real page, not the one
            // of the dialog's numbered sketch.
            TFrmPrint::DrawFramedChart(canvas, m_print->ChartRect(canvas, i + 1, m_print->ChartCount, sheet, false),
                                       TFrmPrint::GraphOf(m_print->lstDest, i));
        } catch (...) {
            // A failure still shows the charts drawn so far before the error goes on.
            PaintBox1->update();
            throw;
        }
    }
    PaintBox1->update();
}
