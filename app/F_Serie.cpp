/*
 * Runs the series editor, a tool window for the chart set by SetGraph. It lists that chart's
 * series by ID, edits a series' name and colour, deletes series, clears all of them, and offers a
 * level shift that an access word shows or hides. Rows keep only series IDs; SeriesOf looks up the
 * live series each time, so a row whose series was removed elsewhere simply resolves to null.
 * Removals and additions made elsewhere reach the editor in three ways: the chart's destroyed
 * signal, GraphChanged, and paints of the list. All three go through scheduleCheck, which makes
 * one queued call of syncEntries. A selected series can be dragged as MIME data naming the
 * process, a chart key and the ID, and DropSeries copies it into another chart of the same
 * process.
 */
#include "app/F_Serie.h"

#include "app/F_Child.h"
#include "app/F_Main.h"
#include "chart/GraphSet.h"
#include "chart/PolarGraph.h"
#include "widgets/ColorComboBox.h"
#include "widgets/CurrencyEdit.h"
#include "widgets/ToolWindows.h"
#include "widgets/U_VrkUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDrag>
#include <QFrame>
#include <QHeaderView>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

// The program-wide editor instance; it stays null until something creates it.
TFrmSerie *FrmSerie = nullptr;

const QString TFrmSerie::SeriesMimeType = QStringLiteral("application/x-vorn-series");

namespace {

constexpr int kClientWidth = 264;
constexpr int kClientHeight = 277;
// The name of the dynamic property on a chart that holds its drag key.
constexpr char kChartKeyProperty[] = "vornChartKey";

// Charts are named in drag data by a key of their own, never by address:
// a closed document's address may come back for a new chart.
quint64 chartKey(TPolarGraph *graph)
{
    // The counter is pre-incremented, so the first key is 1 and 0 never names a chart. A chart
    // gets its key on its first drag and keeps it.
    static quint64 next = 0;
    QVariant key = graph->property(kChartKeyProperty);
    if (!key.isValid()) {
        key = QVariant::fromValue<quint64>(++next);
        graph->setProperty(kChartKeyProperty, key);
    }
    return key.value<quint64>();
}

// The fields are streamed in this order and with these widths, and they must match what
// SelectedSeriesMimeData writes.
struct DragPayload {
    qint64 process = 0;
    quint64 chart = 0;
    qint32 id = 0;
};

bool readPayload(const QMimeData *data, DragPayload &p)
{
    if (!data || !data->hasFormat(TFrmSerie::SeriesMimeType))
        return false;
    // A short or garbled payload leaves the stream in a non-Ok status, which the test below
    // rejects.
    QDataStream in(data->data(TFrmSerie::SeriesMimeType));
    in >> p.process >> p.chart >> p.id;
    // A drag from another running Vorn names charts this one does not have.
    return in.status() == QDataStream::Ok && p.process == QCoreApplication::applicationPid();
}

QToolButton *button(const QString &caption, const char *name, QWidget *parent, const QRect &geometry)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setGeometry(geometry);
    return b;
}

QLabel *label(const QString &caption, const char *name, QWidget *parent, QPoint at)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    l->move(at);
    l->adjustSize();
    return l;
}

// The document window that holds a chart (its caption heads the editor).
QWidget *ownerWindow(TPolarGraph *graph)
{
    // Walks up the parents to the first document window; a chart that is not inside one falls back
    // to its top-level window.
    for (QWidget *w = graph->parentWidget(); w; w = w->parentWidget())
        if (auto *child = qobject_cast<TFrmChild *>(w))
            return child;
    return graph->window();
}

} // namespace

// ------------------------------------------------------------- the list

TSeriesListBox::TSeriesListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

// The offered drop actions are ignored. A null callback, or a callback that returns null, means
// nothing is dragged.
void TSeriesListBox::startDrag(Qt::DropActions)
{
    QMimeData *data = MakeDragData ? MakeDragData() : nullptr;
    if (!data)
        return;
    // Always a copy: the list must not remove the item after the drop.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // exec returns only when the drag ends; the QDrag is parented to the list.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// ------------------------------------------------------------- the editor

TFrmSerie::TFrmSerie(QWidget *parent)
    : QWidget(parent, ToolWindowFlags)
{
    KeepAsToolWindow(this);
    setObjectName(QStringLiteral("FrmSerie"));
    setWindowTitle(QStringLiteral("Edytor serii"));
    setFixedSize(kClientWidth, kClientHeight);

    pnlGraphName = new QLabel(this);
    pnlGraphName->setObjectName(QStringLiteral("pnlGraphName"));
    pnlGraphName->setGeometry(0, 0, kClientWidth, 29);
    pnlGraphName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlGraphName->setMargin(2);
    pnlGraphName->setAlignment(Qt::AlignCenter);
    QFont bold = pnlGraphName->font();
    bold.setBold(true);
    pnlGraphName->setFont(bold);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 29, kClientWidth, 156);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setLineWidth(1);

    // The header's two sections give the column widths used when items are painted.
    headList = NewSeriesListHeader(Panel1);
    headList->setMouseTracking(true); // hot tracking
    headList->setGeometry(1, 1, kClientWidth - 2, 18);

    lstSeries = new TSeriesListBox(Panel1);
    lstSeries->setObjectName(QStringLiteral("lstSeries"));
    lstSeries->setFrameShape(QFrame::NoFrame);
    lstSeries->setUniformItemSizes(true);
    // Item painting is handed to lstSeriesDrawItem with the row, rectangle and selection state.
    lstSeries->setItemDelegate(new TSeriesItemDelegate(
        this, [this](QPainter *p, int row, const TRect &r, bool selected) { lstSeriesDrawItem(p, row, r, selected); }));
    // The list sits under the 18-pixel header and inside the panel's 1-pixel border.
    lstSeries->setGeometry(1, 19, kClientWidth - 2, 156 - 20);
    lstSeries->MakeDragData = [this] { return SelectedSeriesMimeData(); };
    // The viewport's paints pass through eventFilter, which looks for rows whose series is gone.
    lstSeries->viewport()->installEventFilter(this);

    Label1 = label(QStringLiteral("Nazwa"), "Label1", this, QPoint(6, 194));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(48, 190, 150, 21);
    Label1->setBuddy(Edit1);
    Label2 = label(QStringLiteral("Kolor"), "Label2", this, QPoint(6, 219));
    ColorComboBox1 = new TColorComboBox(this);
    ColorComboBox1->setObjectName(QStringLiteral("ColorComboBox1"));
    ColorComboBox1->setGeometry(48, 215, 150, 22);
    Label2->setBuddy(ColorComboBox1);
    SpeedButton3 = button(QStringLiteral("Ustaw"), "SpeedButton3", this, QRect(203, 190, 57, 45));

    pnlGain = new QFrame(this);
    pnlGain->setObjectName(QStringLiteral("pnlGain"));
    pnlGain->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlGain->setGeometry(2, 243, 118, 30);
    Label3 = label(QStringLiteral("gain"), "Label3", pnlGain, QPoint(4, 7));
    CurrencyEdit1 = new TCurrencyEdit(pnlGain);
    CurrencyEdit1->setObjectName(QStringLiteral("CurrencyEdit1"));
    CurrencyEdit1->setGeometry(32, 4, 52, 22);
    SpeedButton4 = button(QStringLiteral("+"), "SpeedButton4", pnlGain, QRect(88, 4, 26, 22));
    // The gain panel starts hidden; FormKeyPress toggles it when the access word has been typed.
    pnlGain->hide();

    SpeedButton1 = button(QStringLiteral("Usuń"), "SpeedButton1", this, QRect(122, 245, 62, 28));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    SpeedButton2 = button(QStringLiteral("Wyczyść"), "SpeedButton2", this, QRect(186, 245, 76, 28));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    for (QToolButton *b : {SpeedButton1, SpeedButton2})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    connect(headList, &QHeaderView::sectionResized, this, [this] { headListSectionResize(); });
    connect(lstSeries, &QListWidget::itemSelectionChanged, this, [this] { lstSeriesClick(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

    // Typed characters reach FormKeyPress, which matches them against the access word.
    new TKeyPreview(this, [this](QChar key) { FormKeyPress(key); });

    // The editor starts with an empty list and the name and colour fields disabled.
    FillSeriesList(nullptr);
}

TFrmSerie::~TFrmSerie() = default;

void TFrmSerie::SetGraph(TPolarGraph *Graph)
{
    // The old chart's destroyed connection and the caption connection are dropped before the
    // switch, so the old chart cannot trigger checks or rename the heading.
    if (m_graph != Graph) {
        if (m_graph)
            disconnect(m_graph, &QObject::destroyed, this, nullptr);
        disconnect(m_captionFollower);
        m_graph = Graph;
        // A document window that closes takes its chart with it.
        if (Graph) {
            // The destruction only schedules a check instead of touching the list while the chart
            // is being deleted.
            connect(Graph, &QObject::destroyed, this, [this] { scheduleCheck(); });
            // The heading reads as the document's caption does now ("~",
            // a new name after saving).
            m_captionFollower = connect(ownerWindow(Graph), &QWidget::windowTitleChanged, pnlGraphName,
                                        &QLabel::setText);
        }
    }
    // The list is refilled and the heading reset even when the same chart is set again.
    FillSeriesList(Graph);
    pnlGraphName->setText(Graph ? ownerWindow(Graph)->windowTitle() : QString());
}

void TFrmSerie::FillSeriesList(TPolarGraph *Graph)
{
    // Every fill starts with empty, disabled fields and no selection; lstSeriesClick enables the
    // fields again.
    Edit1->clear();
    ColorComboBox1->setCurrentIndex(-1);
    Edit1->setEnabled(false);
    ColorComboBox1->setEnabled(false);
    lstSeries->clear();
    if (!Graph)
        return;
    // IDs 0 .. MaxID inclusive are scanned and gaps are skipped, so rows follow ascending ID.
    for (int id = 0; id <= Graph->MaxID(); ++id) {
        if (!Graph->HasSeries(id))
            continue;
        // The ID, not the series: the series may be freed behind the list's back.
        auto *item = new QListWidgetItem(Graph->Series(id)->Name, lstSeries);
        item->setData(Qt::UserRole, id);
    }
}

TSeries *TFrmSerie::SeriesOf(const QListWidgetItem *Item) const
{
    if (!Item || !m_graph)
        return nullptr;
    // The ID is resolved again on every call, so a row whose series is gone gives null.
    const int id = Item->data(Qt::UserRole).toInt();
    return m_graph->HasSeries(id) ? m_graph->Series(id) : nullptr;
}

QListWidgetItem *TFrmSerie::selectedItem() const
{
    const QList<QListWidgetItem *> selected = lstSeries->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TFrmSerie::syncEntries()
{
    // Without a chart, anything still shown is cleared, and only if something is shown, so
    // repeated checks do no work.
    if (!m_graph) {
        if (lstSeries->count() > 0 || !pnlGraphName->text().isEmpty())
            SetGraph(nullptr);
        return;
    }
    QSet<int> listed;
    for (int i = 0; i < lstSeries->count(); ++i) {
        // A single stale row is enough to refill the whole list, and the selection is lost in that
        // case.
        if (!SeriesOf(lstSeries->item(i))) {
            FillSeriesList(m_graph);
            return;
        }
        listed.insert(lstSeries->item(i)->data(Qt::UserRole).toInt());
    }
    bool added = false;
    // Stops at the first ID the chart has that the list lacks. For example, with rows for 0 and 2
    // and a chart holding 0, 1 and 2, ID 1 triggers a refill.
    for (int id = 0; id <= m_graph->MaxID() && !added; ++id)
        added = m_graph->HasSeries(id) && !listed.contains(id);
    if (!added)
        return;
    // A series came from elsewhere (a measurement, a drop): list it, and
    // keep the selection with what the user has typed for it.
    const QListWidgetItem *selected = selectedItem();
    const int selectedId = selected ? selected->data(Qt::UserRole).toInt() : -1;
    const QString typedName = Edit1->text();
    const TColor typedColor = ColorComboBox1->ColorValue();
    FillSeriesList(m_graph);
    for (int i = 0; i < lstSeries->count() && selectedId >= 0; ++i) {
        if (lstSeries->item(i)->data(Qt::UserRole).toInt() == selectedId) {
            lstSeries->setCurrentRow(i);
            // lstSeriesClick loads the series' stored name and colour, so the typed values are put
            // back after it.
            lstSeriesClick();
            Edit1->setText(typedName);
            ColorComboBox1->SetColorValue(typedColor);
            break;
        }
    }
}

void TFrmSerie::scheduleCheck()
{
    // Any number of calls before the queued run gives one syncEntries. The flag is cleared before
    // the sync so that a sync which schedules again is not lost.
    if (m_checkPending)
        return;
    m_checkPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkPending = false;
            syncEntries();
        },
        Qt::QueuedConnection);
}

void TFrmSerie::GraphChanged(TPolarGraph *Graph)
{
    // Called for every point a measurement adds: only note it here.
    if (Graph && Graph == m_graph)
        scheduleCheck();
}

void TFrmSerie::lstSeriesDrawItem(QPainter *Painter, int Index, const TRect &Rect, bool Selected)
{
    QListWidgetItem *item = lstSeries->item(Index);
    const TSeries *series = SeriesOf(item);
    if (!series) {
        // Gone elsewhere: an empty row until the list is refilled.
        Painter->fillRect(Rect.toQRect(), ToQColor(clWindow));
        // Painting never refills the list itself; it only queues a check.
        scheduleCheck();
        return;
    }
    // The canvas lives in its own scope so it is gone before the painter state is restored.
    Painter->save();
    {
        TCanvas canvas(Painter, ScreenPixelsPerInch());
        DialogFontToFont(lstSeries->font(), canvas.Font);
        DrawSeriesListItem(canvas, Rect, Selected, series->Color(), item->text(),
                           headList->sectionSize(0), headList->sectionSize(1));
    }
    Painter->restore();
}

void TFrmSerie::headListSectionResize()
{
    // Items use the header's section widths, so a resize needs a repaint.
    lstSeries->viewport()->update();
}

void TFrmSerie::lstSeriesClick()
{
    TSeries *series = SeriesOf(selectedItem());
    // A selected row whose series is gone starts a sync. With no selection, the fields stay as
    // they are.
    if (!series) {
        if (selectedItem())
            syncEntries();
        return;
    }
    Edit1->setText(series->Name);
    ColorComboBox1->SetColorValue(series->Color());
    Edit1->setEnabled(true);
    ColorComboBox1->setEnabled(true);
}

void TFrmSerie::SpeedButton3Click()
{
    // Syncing first makes the selected row refer to a live series.
    syncEntries();
    QListWidgetItem *item = selectedItem();
    TSeries *series = SeriesOf(item);
    if (!series)
        return;
    const QString name = Edit1->text();
    // The file trims blanks around a name: one of blanks only would come
    // back empty.
    if (name.trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Vorn"), QStringLiteral("Nazwa serii nie może być pusta."));
        return;
    }
    // The row is saved before the refill so the same series can be selected again afterwards.
    const int row = lstSeries->row(item);
    if (series->Name != name) {
        // The name alone reports nothing of itself: the legend shows it at
        // once and the document is to be saved.
        series->Name = name;
        m_graph->Redraw();
        m_graph->Change();
    }
    // The colour is set on every press, even when unchanged.
    series->SetColor(ColorComboBox1->ColorValue());
    FillSeriesList(m_graph);
    lstSeries->setCurrentRow(row);
    lstSeriesClick();
}

void TFrmSerie::SpeedButton1Click()
{
    syncEntries();
    TSeries *series = SeriesOf(selectedItem());
    if (!series)
        return;
    // The list is refilled from the chart after the deletion, which leaves nothing selected.
    delete series;
    m_graph->Redraw();
    FillSeriesList(m_graph);
}

void TFrmSerie::SpeedButton2Click()
{
    // Without a chart this only empties the list.
    if (m_graph) {
        m_graph->ClearSeries();
        m_graph->Redraw();
    }
    FillSeriesList(m_graph);
}

void TFrmSerie::SpeedButton4Click()
{
    syncEntries();
    TSeries *series = SeriesOf(selectedItem());
    if (!series)
        return;
    // The selection is lost in the refill that follows, so the next shift needs a new selection.
    series->ShiftLevels(CurrencyEdit1->Value());
    FillSeriesList(m_graph);
    m_graph->Redraw();
    // The shift reports nothing of itself; the document is to be saved.
    m_graph->Change();
}

void TFrmSerie::CopySelectedSeriesTo(TPolarGraph *Target)
{
    syncEntries();
    TSeries *series = SeriesOf(selectedItem());
    // With no live selection or no target, nothing is copied.
    if (series && Target)
        series->CopyToGraph(Target);
}

QMimeData *TFrmSerie::SelectedSeriesMimeData() const
{
    QListWidgetItem *item = selectedItem();
    if (!SeriesOf(item))
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The process ID is widened to qint64 and the ID narrowed to qint32, matching the types
    // readPayload reads. Calling chartKey gives the chart a key if it has none yet.
    out << qint64(QCoreApplication::applicationPid()) << chartKey(m_graph)
        << qint32(item->data(Qt::UserRole).toInt());
    auto *data = new QMimeData;
    data->setData(SeriesMimeType, bytes);
    return data;
}

TPolarGraph *TFrmSerie::liveChart(quint64 Key) const
{
    if (!FrmMain)
        return nullptr;
    for (TFrmChild *child : FrmMain->DocumentWindows()) {
        // Charts whose windows are closing are skipped, so a key from a closing document resolves
        // to null.
        if (child->Closing())
            continue;
        const QVariant key = child->Graph->property(kChartKeyProperty);
        if (key.isValid() && key.value<quint64>() == Key)
            return child->Graph;
    }
    return nullptr;
}

bool TFrmSerie::CanDropSeries(const QMimeData *Data, const TPolarGraph *Target) const
{
    // A drop is accepted only if the payload is from this process, its chart still lives, the
    // series still exists, and the target is a different chart.
    DragPayload p;
    if (!Target || !readPayload(Data, p))
        return false;
    TPolarGraph *source = liveChart(p.chart);
    // Not onto the chart it comes from.
    return source && source != Target && source->HasSeries(p.id);
}

bool TFrmSerie::DropSeries(const QMimeData *Data, TPolarGraph *Target)
{
    if (!CanDropSeries(Data, Target))
        return false;
    DragPayload p;
    // This read cannot fail, because CanDropSeries has just read the same data; the source series
    // is copied and left in place.
    readPayload(Data, p);
    liveChart(p.chart)->Series(p.id)->CopyToGraph(Target);
    return true;
}

void TFrmSerie::FormKeyPress(QChar Key)
{
    // MatchAccessWord advances m_accessWordPos over the typed characters. Each full match flips
    // the panel, and isVisibleTo gives the right state even while the editor itself is hidden.
    if (MatchAccessWord(Key, AccessWord, m_accessWordPos))
        pnlGain->setVisible(!pnlGain->isVisibleTo(this));
}

bool TFrmSerie::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == lstSeries->viewport()) {
        // Series deleted elsewhere (the chart settings dialog) leave no
        // entry behind once the list is shown again.
        for (int i = 0; i < lstSeries->count(); ++i) {
            if (!SeriesOf(lstSeries->item(i))) {
                scheduleCheck();
                break;
            }
        }
    }
    // The paint is passed on, never consumed, so the list still draws.
    return QWidget::eventFilter(watched, event);
}

void TFrmSerie::closeEvent(QCloseEvent *event)
{
    // Closing only hides the editor.
    event->accept();
}
