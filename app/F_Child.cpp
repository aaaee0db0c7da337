/*
 * Builds a document window: a scroll area holds a grey page (Panel1), the polar chart sits on it
 * inset by a border, and a black widget offset behind the chart serves as its shadow. The page's
 * size follows the zoom percent, and each resize of the page lays the chart and shadow out again
 * through the event filter. The chart's change callback marks the document modified and tells the
 * series editor. Mouse moves on the chart feed the frame's status readout, and drags onto the
 * chart go to the series editor. Closing asks about unsaved changes first, then records the window
 * state for the next document.
 */
#include "app/F_Child.h"

#include "app/F_Main.h"
#include "app/F_Serie.h"
#include "app/U_Application.h"
#include "base/ProgramSettings.h"
#include "chart/PolarGraph.h"
#include "document/U_VrkPlik.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace {
// Gap in pixels between the page's edge and the chart, on every side.
constexpr int PageBorder = 10;
// How far down and to the right the shadow sits behind the chart, in pixels.
constexpr int ShadowOffset = 2;

// Gives the widget a solid background of colour c. Without auto-fill, the palette's Window colour
// would not be painted.
void paintFlat(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// "0.0" as the user writes it, halves away from zero; no "-0.0".
QString oneDecimal(double v)
{
    // Rounds to tenths. std::round takes halves away from zero, so 0.25 becomes 2.5, then 3, then
    // 0.3.
    double r = std::round(v * 10.0) / 10.0;
    // A negative zero compares equal to 0.0, so this assignment replaces it with a positive zero.
    // For example, -0.04 gives -0.4, which rounds to -0, and is then shown as 0.0.
    if (r == 0.0)
        r = 0.0;
    // The default locale supplies the user's decimal separator. Group separators are left out, so
    // 1234.5 reads as 1234.5 with no thousands mark.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(r, 'f', 1);
}
} // namespace

// Angle and level each to one decimal, then the units, ending in a space. Shown in status panel 2
// while the mouse is over the active document's chart.
QString CursorReadout(double Angle, double Level, const QString &Units)
{
    return oneDecimal(Angle) + QStringLiteral("° ") + oneDecimal(Level) + QLatin1Char(' ') +
           Units + QLatin1Char(' ');
}

TFrmChild::TFrmChild(TFrmMain *Owner, const QString &FileName) : QMdiSubWindow(), m_owner(Owner)
{
    // The window deletes itself once closed. closeEvent and the owner's closing loop rely on that
    // deferred deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/app/vorn.svg")));

    // Not resizable: the page keeps its zoom size, and the scroll area scrolls it instead of
    // shrinking it.
    ScrollBox1 = new QScrollArea;
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Centred while narrower than the window, at the left (and scrolled)
    // otherwise; always at the top.
    ScrollBox1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The viewport and the page get the same grey, so the area around the page shows no seam.
    paintFlat(ScrollBox1->viewport(), ToQColor(clBtnShadow));

    Panel1 = new QWidget;
    paintFlat(Panel1, ToQColor(clBtnShadow));
    // Shape1 is the shadow. It is created before Graph so it starts beneath it, and Panel1Resize
    // lowers it again each time.
    Shape1 = new QWidget(Panel1);
    paintFlat(Shape1, Qt::black);
    Graph = new TPolarGraph(Panel1);
    // Mouse tracking delivers moves with no button held, for the cursor readout. Drops are enabled
    // for series dragged from the editor. The filters on Graph and Panel1 route these events, and
    // page resizes, to eventFilter.
    Graph->setMouseTracking(true);
    Graph->setAcceptDrops(true);
    Graph->installEventFilter(this);
    Panel1->installEventFilter(this);
    ScrollBox1->setWidget(Panel1);
    setWidget(ScrollBox1);

    // The chart's design.
    Graph->AutoRedraw = false;
    TGrid &grid = Graph->Grid();
    grid.Font().SetName(QStringLiteral("Arial"));
    grid.Font().SetHeight(-9);
    grid.SetAngleStep(10);
    grid.SetAngleMainStep(30);
    grid.SetRadiusStep(2);
    grid.SetRadiusMainStep(10);
    // The radius runs from -40 to 10 in the grid's units, with lines every 2 and main lines every
    // 10.
    grid.SetRadiusMax(10);
    grid.SetRadiusMin(-40);
    grid.SetUnits(QStringLiteral("dB"));
    grid.SetLineColor(clGray);
    grid.SetLineMainColor(clBlack);
    grid.SetAlignToRight(true);
    TLegend &legend = Graph->Legend();
    legend.SetAutosize(true);
    legend.SetPosition(lpLeft);
    legend.Font().SetName(QStringLiteral("Arial"));
    legend.Font().SetHeight(-11);
    legend.SetWidth(50);
    legend.SetHeight(353);
    Graph->Font().SetName(QStringLiteral("Arial"));
    Graph->Font().SetHeight(-11);
    Graph->Font().SetStyle(fsBold);
    Graph->SetColor(clWindow);
    Graph->SetMarginColor(clWindow);
    Graph->SetTitle(QStringLiteral("Graph"));
    Graph->SetDrawTitle(true);
    Graph->SetDrawLegend(true);
    Graph->SetMergeTitleToLegend(true);
    Graph->SetMargin(2);
    // Turned back on only after every setting above, then a single Redraw draws the chart with all
    // of them.
    Graph->AutoRedraw = true;
    Graph->Redraw();
    // Installed only after the design is set. From here on, each chart change reaches GraphChange,
    // which marks the document modified.
    Graph->OnChange = [this](TPolarGraph *) { GraphChange(); };
    // A double-click opens the chart's own settings, as the Ustawienia action does.
    connect(Graph, &TPolarGraph::doubleClicked, this, [this] { Graph->ShowSettings(); });

    // The context menu reuses the owner's actions, so their enabled state and handlers are the
    // frame's, and they act on the active document.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(m_owner->acZapiszWykres);
    PopupMenu1->addAction(m_owner->acDrukuj);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(m_owner->acUstawienia);
    Graph->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Graph, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Graph->mapToGlobal(pos)); });

    // The frame shows the caption of a maximised document.
    connect(this, &QWidget::windowTitleChanged, m_owner, [o = m_owner] { o->UpdateTitle(); });
    connect(this, &QMdiSubWindow::windowStateChanged, m_owner, [o = m_owner] { o->UpdateTitle(); });

    resize(459, 392);
    // Added to the area before FormCreate, which counts the owner's document windows to tell
    // whether this one is the first.
    m_owner->MdiArea->addSubWindow(this);
    FormCreate();
    // The file object is bound to this chart and the given name. The flag is reset directly,
    // without SetModified, so the caption is not touched.
    m_file = std::make_unique<TVrkFile>(Graph, FileName);
    m_modified = false;
}

TFrmChild::~TFrmChild()
{
    // The chart goes with its page; it must not report to a half-gone window.
    Graph->OnChange = nullptr;
}

// Applies the saved zoom. Only the first document takes the saved window state (2 maximised, 1
// minimised, anything else normal); later ones open normally.
void TFrmChild::FormCreate()
{
    const bool first = m_owner->DocumentWindows().size() == 1;
    // The caption stays empty; the callers set it after construction.
    SetCaption(QString());
    // m_documentSize starts at 0, so any stored size other than 0 passes SetDocumentSize's early
    // return and sizes the page.
    SetDocumentSize(::DocumentSize);
    Panel1->move(0, 0);
    if (first && ::DocWindowState == 2)
        showMaximized();
    else if (first && ::DocWindowState == 1)
        showMinimized();
    else
        show();
}

// Uses the same coding as DocWindowState. Minimised is tested first, so a window that reports both
// counts as 1.
int TFrmChild::windowStateSetting() const
{
    if (isMinimized())
        return 1;
    if (isMaximized())
        return 2;
    return 0;
}

// An equal size returns early. The global DocumentSize is updated too, so the next new window
// opens at this zoom.
void TFrmChild::SetDocumentSize(int Percent)
{
    if (Percent == m_documentSize)
        return;
    m_documentSize = Percent;
    ::DocumentSize = Percent;
    SetPanelSize(Percent);
}

void TFrmChild::SetPanelSize(int Percent)
{
    // Sizes beyond reason only come from a hand-edited store; keep the
    // page within what a window system can show.
    const int p = std::clamp(Percent, 1, 2000);
    // The page is p percent of 800 x 600: 125 gives 1000 x 750 pixels, and the largest allowed,
    // 2000, gives 16000 x 12000.
    const int w = RoundHalfEven(double(p) * 800.0 / 100.0);
    const int h = RoundHalfEven(double(p) * 600.0 / 100.0);
    Panel1->resize(w, h);
}

// Runs on each page resize. The chart fills the page less the border, and the shadow is the same
// rectangle shifted down and right. An 800 x 600 page puts the chart at (10,10), 780 x 580, and
// the shadow at (12,12).
void TFrmChild::Panel1Resize()
{
    const QRect inner = Panel1->rect().adjusted(PageBorder, PageBorder, -PageBorder, -PageBorder);
    Graph->setGeometry(inner);
    Shape1->setGeometry(inner.translated(ShadowOffset, ShadowOffset));
    Shape1->lower();
}

// Returns when nothing changes, so the "~" is added only once. Clearing the flag removes a
// trailing "~" only if the caption has one.
void TFrmChild::SetModified(bool Value)
{
    if (Value == m_modified)
        return;
    m_modified = Value;
    const QString caption = Caption();
    if (Value)
        SetCaption(caption + QLatin1Char('~'));
    else if (caption.endsWith(QLatin1Char('~')))
        SetCaption(caption.left(caption.size() - 1));
}

// Run when this window becomes active or is created. It shows this document's zoom in the frame's
// size box and points the series editor at this chart.
void TFrmChild::UpdateTools()
{
    m_owner->cbSize->setEditText(QString::number(m_documentSize));
    if (FrmSerie)
        FrmSerie->SetGraph(Graph);
}

// The readout appears only for the active document. A level at or above RadiusMax clears panel 2
// instead of showing a reading.
void TFrmChild::GraphMouseMove(int X, int Y)
{
    if (m_owner->ActiveChild() != this)
        return;
    const TPolarCoord p = Graph->PointToPolar(X, Y);
    const double level = p.Radius;
    if (level - Graph->Grid().RadiusMax() >= 0)
        m_owner->SetStatusText(2, QString());
    else
        m_owner->SetStatusText(2, CursorReadout(p.Angle, level, Graph->Grid().Units()));
}

// The chart's OnChange callback.
void TFrmChild::GraphChange()
{
    SetModified(true);
    // A series deleted here must not stay listed in the editor.
    if (FrmSerie)
        FrmSerie->GraphChanged(Graph);
}

// False when there is no series editor.
bool TFrmChild::GraphDragOver(const QMimeData *Data) const
{
    // A series from the editor, from another document's chart.
    return FrmSerie && FrmSerie->CanDropSeries(Data, Graph);
}

void TFrmChild::GraphDragDrop(const QMimeData *Data)
{
    // The copy reports its points, which marks this document modified.
    if (FrmSerie)
        FrmSerie->DropSeries(Data, Graph);
}

// Page resizes lay out the chart again. Drag and drop events on the chart are consumed (true)
// whether they are accepted or not, so the chart never handles them itself. Mouse moves and all
// other events still go on to the base filter.
bool TFrmChild::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize) {
        Panel1Resize();
    } else if (watched == Graph) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *me = static_cast<QMouseEvent *>(event);
            const QPoint pos = me->position().toPoint();
            GraphMouseMove(pos.x(), pos.y());
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // DragEnter also arrives here, since QDragEnterEvent derives from QDragMoveEvent.
            // Accepting with CopyAction leaves the source series where it is.
            auto *de = static_cast<QDragMoveEvent *>(event);
            if (GraphDragOver(de->mimeData())) {
                de->setDropAction(Qt::CopyAction);
                de->accept();
            } else {
                de->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto *de = static_cast<QDropEvent *>(event);
            // The drop applies the same test as the drag. A drop it rejects is ignored, and
            // nothing is copied.
            if (GraphDragOver(de->mimeData())) {
                GraphDragDrop(de->mimeData());
                de->setDropAction(Qt::CopyAction);
                de->accept();
            } else {
                de->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

// After an earlier "Nie", it returns true without asking again, until ForgetSaveAnswer.
bool TFrmChild::QuerySave()
{
    if (!m_modified || m_discardChosen)
        return true;
    // Anuluj (Escape, the box's close button) keeps the document as it is.
    // The document's name, without the mark of its changes.
    QString name = Caption();
    if (name.endsWith(QLatin1Char('~')))
        name.chop(1);
    // The answer is a QMessageBox button code. Anything other than No or Yes counts as Anuluj.
    const int answer = AskTakNieAnuluj(QStringLiteral("Zapisać zmiany w %1?").arg(name), this);
    if (answer == QMessageBox::No) {
        // Remembered so that QuerySaveAll and the close that follows do not ask twice.
        m_discardChosen = true;
        return true;
    }
    if (answer != QMessageBox::Yes)
        return false;
    // SaveDocument returns false when its save dialog was cancelled or the user declined to save
    // the texts it cannot store.
    try {
        // A cancelled save dialog is a way back too.
        return m_owner->SaveDocument(this);
    } catch (...) {
        // A failed write must not lose the changes.
        ShowCurrentException(this);
        return false;
    }
}

// A close that comes after an accepted one is accepted at once, without a question.
void TFrmChild::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!QuerySave()) {
        event->ignore();
        return;
    }
    ::DocWindowState = windowStateSetting();
    // Counted before m_closing is set, because DocumentWindows leaves out closing windows. The
    // state saved just above serves the next first document's FormCreate.
    const bool last = m_owner->DocumentWindows().size() == 1;
    // Set before the base closeEvent and UpdateTitle, so that ActiveChild and DocumentWindows
    // already skip this window.
    m_closing = true;
    event->accept();
    QMdiSubWindow::closeEvent(event);
    m_owner->UpdateTitle();
    // With no document left, the series editor has nothing to show.
    if (last)
        m_owner->HideSeriesEditor();
}
