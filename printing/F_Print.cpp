/*
 * Print dialog: two drag-and-drop lists move open documents' charts from those available to those
 * printed, at most four and in print order. Margin edits and an orientation choice shape the page,
 * and a small painted example numbers each chart's place. Each list entry keeps its graph, caption
 * and duplicate number in item data roles; a delegate and EntryText show the name and as much of
 * its folder as fits. Printing and the preview both go through ChartRect and DrawFramedChart, so
 * they lay out alike. PrintDocuments and PrintDocument build the dialog, publish it as FrmPrint
 * while it runs and report whether it was accepted.
 */
#include "printing/F_Print.h"

#include "chart/PolarGraph.h"
#include "platform/printer/Printer.h"
#include "printing/F_Podglad.h"
#include "printing/F_Printing.h"
#include "printing/PaintBox.h"
#include "widgets/RxSpinEdit.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <limits>
#include <memory>

TFrmPrint *FrmPrint = nullptr;

namespace {

// MIME type of this dialog's own drags; the payload is the source list's object name, not the
// entry.
const char *const kDragFormat = "application/x-vorn-print-entry";
constexpr int kGraphRole = Qt::UserRole;
// Most charts one page takes; adding to a full print list does nothing.
constexpr int kMaxCharts = 4;

// Designed heights of the panels.
constexpr int kClientWidth = 479;
// The full dialog is wider, by this much for each of its lists, so that an
// entry shows a document's name and the end of its folder.
constexpr int kListWider = 80;
constexpr int kClientHeight = 317;
// Height of the chart-choice panel, shown above the margins unless MakeSimple hid it.
constexpr int kExtraHeight = 172;
// Height of the margins and orientation panel, the only one left in the simple dialog.
constexpr int kSimpleHeight = 108;
constexpr int kButtonsHeight = 33;
// The main panel's sunken frame width; with kMainBorder it gives the inset of the panels inside
// it.
constexpr int kMainBevel = 1;
constexpr int kMainBorder = 0;

// A sheet of paper, upright or lying, for the orientation box.
QPixmap pagePicture(bool portrait)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The sheet is 28 by 40 upright or 40 by 28 lying, inside a transparent 48-pixel square.
    const QRect sheet = portrait ? QRect(10, 2, 28, 40) : QRect(2, 10, 40, 28);
    const int fold = 8;
    QPolygon outline;
    // Five corners: the top right is cut away by the fold, whose flap is drawn next as two lines.
    outline << sheet.topLeft() << QPoint(sheet.right() - fold, sheet.top())
            << QPoint(sheet.right(), sheet.top() + fold) << sheet.bottomRight()
            << sheet.bottomLeft();
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.drawPolygon(outline);
    p.drawPolyline(QPolygon() << QPoint(sheet.right() - fold, sheet.top())
                              << QPoint(sheet.right() - fold, sheet.top() + fold)
                              << QPoint(sheet.right(), sheet.top() + fold));
    p.setPen(QColor(128, 128, 128));
    // Grey text lines every 4 pixels below the fold, inset 4 pixels from the sides.
    for (int y = sheet.top() + fold + 4; y < sheet.bottom() - 3; y += 4)
        p.drawLine(sheet.left() + 4, y, sheet.right() - 4, y);
    return pm;
}

int clampedMM(long long v)
{
    // Saturates at the int range instead of wrapping: 3000000000 gives 2147483647.
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

// Roles beside kGraphRole: the full caption and the entry's number among windows of one file.
constexpr int kCaptionRole = Qt::UserRole + 1;
constexpr int kNumberRole = Qt::UserRole + 2;

// One document in a list; `number` tells a second window of one file from
// the first (2, 3, ...; 0 for the first). The whole caption in the tool tip.
QListWidgetItem *newEntry(const QString &caption, TPolarGraph *graph, int number = 0)
{
    auto *item = new QListWidgetItem(caption);
    item->setToolTip(caption);
    // Kept as a QObject pointer; GraphOf casts it back and yields null for anything that is no
    // TPolarGraph.
    item->setData(kGraphRole, QVariant::fromValue(static_cast<QObject *>(graph)));
    item->setData(kCaptionRole, caption);
    item->setData(kNumberRole, number);
    return item;
}

// Draws each entry as its list shows it (TDragListBox::ShownText).
class TEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The room for text is the item's width less the text margin on each side; at zero or less
        // the default text stays.
        const int width = option->rect.width() - 2 * TDragListBox::TextMargin(option->widget);
        if (width > 0)
            option->text = TDragListBox::EntryText(index.data(kCaptionRole).toString(),
                                                   index.data(kNumberRole).toInt(), option->fontMetrics, width);
    }
};

TRxSpinEdit *marginEdit(QWidget *parent, const QString &label, int x, int y)
{
    auto *edit = new TRxSpinEdit(parent);
    edit->setGeometry(x + 48, y, 73, 22);
    edit->SetIncrement(1);
    edit->SetValue(10);
    auto *caption = new QLabel(label, parent);
    caption->setGeometry(x, y + 3, 46, 16);
    caption->setBuddy(edit);
    return edit;
}

QToolButton *speedButton(QWidget *parent, const QString &text, int x, int y)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setGeometry(x, y, 25, 25);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// ------------------------------------------------------------ list boxes

QString TDragListBox::EntryText(const QString &Caption, int Number, const QFontMetrics &Metrics, int Width)
{
    // The caption splits at its last slash into document name and folder; a caption with no slash
    // is elided in the middle as a whole.
    const qsizetype slash = Caption.lastIndexOf(QLatin1Char('/'));
    QString name = slash < 0 ? Caption : Caption.mid(slash + 1);
    // Numbers above 1 follow the name, as in "plot.dat:2"; 0 and 1 add nothing.
    if (Number > 1)
        name += QStringLiteral(":%1").arg(Number);
    if (slash < 0)
        return Metrics.elidedText(name, Qt::ElideMiddle, Width);
    // A document at the root gets the folder "/".
    const QString folder = slash == 0 ? QStringLiteral("/") : Caption.left(slash);
    const QString lead = name + QStringLiteral(" — ");
    // Example: "/home/a/docs/plot.dat" with number 2 shows "plot.dat:2 — /home/a/docs" whenever
    // that fits.
    if (Metrics.horizontalAdvance(lead + folder) <= Width)
        return lead + folder;
    // The name whole, then as many of the last folders as fit: they tell
    // documents of one name apart.
    const int room = Width - Metrics.horizontalAdvance(lead);
    // With less room than the ellipsis, a slash and three average characters, no folder is shown
    // and the name alone is elided to the full width.
    if (room < Metrics.horizontalAdvance(QStringLiteral("…/")) + Metrics.averageCharWidth() * 3)
        return Metrics.elidedText(name, Qt::ElideMiddle, Width);
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Leading folders go one at a time, starting without the first: "…/a/docs", then "…/docs"; the
    // whole folder was tried above.
    for (qsizetype first = 1; first < parts.size(); ++first) {
        const QString tail = QStringLiteral("…/") + parts.mid(first).join(QLatin1Char('/'));
        if (Metrics.horizontalAdvance(tail) <= room)
            return lead + tail;
    }
    // Not even the last folder fits, so the folder is elided from the left within the room.
    return lead + Metrics.elidedText(folder, Qt::ElideLeft, room);
}

int TDragListBox::TextMargin(const QWidget *List)
{
    const QStyle *style = List ? List->style() : QApplication::style();
    // One pixel beyond the style's focus-frame margin on each side; with no list the application's
    // style decides.
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1;
}

QString TDragListBox::ShownText(int Row) const
{
    const QListWidgetItem *it = item(Row);
    if (!it)
        return {};
    // The same width sum as TEntryDelegate, so this is the text drawn for the row; a missing row
    // gives empty text.
    return EntryText(it->data(kCaptionRole).toString(), it->data(kNumberRole).toInt(), fontMetrics(),
                     visualItemRect(it).width() - 2 * TextMargin(this));
}

TDragListBox::TDragListBox(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new TEntryDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Entries keep the order they were put in, since the print order is the list order.
    setSortingEnabled(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

int TDragListBox::ItemIndex() const
{
    const QListWidgetItem *item = currentItem();
    // A current item that is not selected counts as none, giving -1.
    return item && item->isSelected() ? row(item) : -1;
}

void TDragListBox::SetItemIndex(int index)
{
    // Any index out of range, -1 among them, clears both the selection and the current item.
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        setCurrentRow(-1);
    }
}

QMimeData *TDragListBox::DragData() const
{
    auto *data = new QMimeData;
    // Only the list's object name travels, so the lists need distinct names for DragSource to tell
    // them apart.
    data->setData(QString::fromLatin1(kDragFormat), objectName().toUtf8());
    return data;
}

TDragListBox *TDragListBox::DragSource(const QMimeData *data) const
{
    if (!data || !data->hasFormat(QString::fromLatin1(kDragFormat)))
        return nullptr;
    const QString name = QString::fromUtf8(data->data(QString::fromLatin1(kDragFormat)));
    if (name.isEmpty())
        return nullptr;
    // Resolved by name among this window's children; a name not found there gives null and the
    // drag is refused.
    return window()->findChild<TDragListBox *>(name);
}

void TDragListBox::startDrag(Qt::DropActions)
{
    // Without a selected entry there is nothing for the drop handlers to move.
    if (ItemIndex() < 0)
        return;
    // The drop handlers move the entries; the drag itself removes nothing.
    auto *drag = new QDrag(this);
    drag->setMimeData(DragData());
    // The handlers take the entry to move from the source list's selection, not from the drag
    // data.
    drag->exec(Qt::MoveAction);
}

void TDragListBox::dragEnterEvent(QDragEnterEvent *event)
{
    TDragListBox *source = DragSource(event->mimeData());
    // Only a drag the handler approves is accepted; lstSrcDragOver approves any known list, the
    // target itself included.
    if (source && OnDragOver && OnDragOver(this, source))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDragListBox::dragMoveEvent(QDragMoveEvent *event)
{
    TDragListBox *source = DragSource(event->mimeData());
    if (source && OnDragOver && OnDragOver(this, source))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDragListBox::dropEvent(QDropEvent *event)
{
    TDragListBox *source = DragSource(event->mimeData());
    // A drop does not ask OnDragOver again: any known source list is accepted and the handler
    // decides what moves.
    if (!source) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (OnDragDrop)
        OnDragDrop(this, source, event->position().toPoint());
}

void TDragListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handling runs first; OnDblClick then acts on the list's selection through
    // ItemIndex.
    QListWidget::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick(this);
}

// ---------------------------------------------------------------- dialog

TFrmPrint::TFrmPrint(const QList<TPrintSource> &documents, QWidget *parent)
    : QDialog(parent), m_documents(documents)
{
    setWindowTitle(QStringLiteral("Drukuj"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    pnlMain = new QFrame(this);
    pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlMain->setLineWidth(kMainBevel);

    // Chart choice and the example.
    pnlExtra = new QWidget(pnlMain);
    GroupBox2 = new QGroupBox(QStringLiteral(" Wybór wykresów "), pnlExtra);
    // The source list grows by w1 and the print list moves right by w1 and grows by w1, so
    // everything right of it moves by w2.
    constexpr int w1 = kListWider, w2 = 2 * kListWider;
    GroupBox2->setGeometry(6, 4, 336 + w2, 164);
    Label2 = new QLabel(QStringLiteral("Dostępne wykresy"), GroupBox2);
    Label2->setGeometry(10, 20, 125 + w1, 14);
    lstSrc = new TDragListBox(GroupBox2);
    // These object names are what the drag data carries, and DragSource finds the lists by them.
    lstSrc->setObjectName(QStringLiteral("lstSrc"));
    lstSrc->setGeometry(10, 36, 125 + w1, 113);
    SpeedButton1 = speedButton(GroupBox2, QStringLiteral(">"), 142 + w1, 52);
    SpeedButton2 = speedButton(GroupBox2, QStringLiteral("<"), 142 + w1, 80);
    SpeedButton3 = speedButton(GroupBox2, QStringLiteral("<<"), 142 + w1, 108);
    Label1 = new QLabel(QStringLiteral("Wykresy do druku"), GroupBox2);
    Label1->setGeometry(174 + w1, 20, 121 + w1, 14);
    lstDest = new TDragListBox(GroupBox2);
    lstDest->setObjectName(QStringLiteral("lstDest"));
    lstDest->setGeometry(174 + w1, 36, 121 + w1, 113);
    SpeedButton4 = speedButton(GroupBox2, QString(), 302 + w2, 64);
    SpeedButton4->setArrowType(Qt::UpArrow);
    SpeedButton5 = speedButton(GroupBox2, QString(), 302 + w2, 94);
    SpeedButton5->setArrowType(Qt::DownArrow);
    Label3 = new QLabel(QStringLiteral("Przykład"), pnlExtra);
    Label3->setGeometry(350 + w2, 6, 120, 14);
    // Both examples are centred on the same point.
    const QPoint c(411 + w2, 93);
    pbPion = new TPaintBox(pnlExtra);
    pbPion->setGeometry(c.x() - 45, c.y() - 65, 90, 130);
    pbPoziom = new TPaintBox(pnlExtra);
    pbPoziom->setGeometry(c.x() - 65, c.y() - 45, 130, 90);

    // Margins and orientation.
    pnlSimple = new QWidget(pnlMain);
    GroupBox1 = new QGroupBox(QStringLiteral(" Marginesy "), pnlSimple);
    GroupBox1->setGeometry(6, 4, 290, 98);
    edLewy = marginEdit(GroupBox1, QStringLiteral("&Lewy"), 12, 26);
    edGorny = marginEdit(GroupBox1, QStringLiteral("&Górny"), 148, 26);
    edPrawy = marginEdit(GroupBox1, QStringLiteral("&Prawy"), 12, 60);
    edDolny = marginEdit(GroupBox1, QStringLiteral("&Dolny"), 148, 60);
    // The right column moves out as the dialog widens (placePanels).
    for (QWidget *w : GroupBox1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->x() >= 148)
            w->setProperty("rightColumn", w->x());
    gbOrientacja = new QGroupBox(QStringLiteral(" Orientacja "), pnlSimple);
    gbOrientacja->setGeometry(302, 4, 169, 98);
    imgPortret = new QLabel(gbOrientacja);
    // Both pictures share one place; UpdateOrientation shows one of them.
    imgPortret->setGeometry(10, 30, 48, 48);
    imgPortret->setAlignment(Qt::AlignCenter);
    imgPortret->setPixmap(pagePicture(true));
    imgPejzaz = new QLabel(gbOrientacja);
    imgPejzaz->setGeometry(10, 30, 48, 48);
    imgPejzaz->setAlignment(Qt::AlignCenter);
    imgPejzaz->setPixmap(pagePicture(false));
    cbPortret = new QRadioButton(QStringLiteral("Pio&nowa"), gbOrientacja);
    cbPortret->setGeometry(70, 30, 92, 20);
    cbPortret->setChecked(true);
    cbPejzaz = new QRadioButton(QStringLiteral("Po&zioma"), gbOrientacja);
    cbPejzaz->setGeometry(70, 60, 92, 20);

    // Buttons.
    pnlButtony = new QWidget(this);
    BitBtn3 = new QPushButton(QStringLiteral("Podgląd wydruku"), pnlButtony);
    BitBtn3->setGeometry(6, 4, 118, 25);
    BitBtn4 = new QPushButton(QStringLiteral("&Ustawienia wydruku"), pnlButtony);
    BitBtn4->setGeometry(128, 4, 138, 25);
    BitBtn1 = new QPushButton(QStringLiteral("&Drukuj"), pnlButtony);
    BitBtn1->setGeometry(300, 4, 85, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("&Anuluj"), pnlButtony);
    BitBtn2->setGeometry(389, 4, 85, 25);
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    BitBtn3->setAutoDefault(false);
    BitBtn4->setAutoDefault(false);

    // Lays out for the full dialog; MakeSimple lays out again after hiding the chart choice.
    placePanels();

    // Events.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { AddSelected(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { RemoveSelected(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { RemoveAll(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { MoveUp(); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { MoveDown(); });
    lstSrc->OnDblClick = [this](TDragListBox *) { AddSelected(); };
    lstDest->OnDblClick = [this](TDragListBox *) { RemoveSelected(); };
    // One approval rule serves both lists; only the drop handlers differ.
    lstSrc->OnDragOver = lstDest->OnDragOver = [this](TDragListBox *t, TDragListBox *s) {
        return lstSrcDragOver(t, s);
    };
    lstSrc->OnDragDrop = [this](TDragListBox *t, TDragListBox *s, QPoint p) {
        lstSrcDragDrop(t, s, p);
    };
    lstDest->OnDragDrop = [this](TDragListBox *t, TDragListBox *s, QPoint p) {
        lstDestDragDrop(t, s, p);
    };
    // Both examples paint through one handler, which draws into whichever box sent the paint.
    pbPion->OnPaint = pbPoziom->OnPaint = [this](TPaintBox *b, TCanvas &c) { pbPionPaint(b, c); };
    connect(cbPortret, &QRadioButton::clicked, this, [this] { UpdateOrientation(); });
    connect(cbPejzaz, &QRadioButton::clicked, this, [this] { UpdateOrientation(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    // FormCreate
    FillSourceList();
    UpdateOrientation();
    // No charts chosen yet; DrawExample, RenderPreview and PrintCharts each set it again from the
    // print list.
    ChartCount = 0;
}

TFrmPrint::~TFrmPrint() = default;

void TFrmPrint::placePanels()
{
    // Worked numbers: frame 1; the full dialog is 639 wide (479 + 160), chart panel at y 1,
    // margins at y 173, main panel 284 high, whole 639 by 317; the simple dialog is 479 wide, main
    // panel 110 high, whole 479 by 143.
    const int frame = kMainBevel + kMainBorder;
    const int wider = pnlExtra->isHidden() ? 0 : 2 * kListWider;
    const int width = kClientWidth + wider;
    int y = frame;
    if (!pnlExtra->isHidden()) {
        pnlExtra->setGeometry(frame, y, width - 2 * frame, kExtraHeight);
        y += kExtraHeight;
    }
    pnlSimple->setGeometry(frame, y, width - 2 * frame, kSimpleHeight);
    // The margins spread over the width, orientation and the closing
    // buttons stay at the right.
    GroupBox1->resize(290 + wider, GroupBox1->height());
    for (QWidget *w : GroupBox1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("rightColumn").isValid())
            w->move(w->property("rightColumn").toInt() + wider / 2, w->y());
    // The orientation box and the print and cancel buttons keep their designed distance from the
    // right edge as the dialog widens.
    gbOrientacja->move(302 + wider, gbOrientacja->y());
    BitBtn1->move(300 + wider, BitBtn1->y());
    BitBtn2->move(389 + wider, BitBtn2->y());
    const int mainHeight = pnlExtra->isHidden() ? kSimpleHeight + 2 * kMainBevel + 2 * kMainBorder
                                                : kClientHeight - kButtonsHeight;
    pnlMain->setGeometry(0, 0, width, mainHeight);
    pnlButtony->setGeometry(0, mainHeight, width, kButtonsHeight);
    // Fixed size, set anew on each call, so the user cannot resize the dialog.
    setFixedSize(width, mainHeight + kButtonsHeight);
}

void TFrmPrint::MakeSimple()
{
    pnlExtra->hide();
    placePanels();
}

TPageMargins TFrmPrint::Margins() const
{
    // Margins as the edits hold them, each clamped into the int range.
    TPageMargins m;
    m.Left = clampedMM(edLewy->AsInteger());
    m.Top = clampedMM(edGorny->AsInteger());
    m.Right = clampedMM(edPrawy->AsInteger());
    m.Bottom = clampedMM(edDolny->AsInteger());
    return m;
}

TRect TFrmPrint::ChartRect(TCanvas &Canvas, int Index, std::uint8_t Count, TRect Page, bool Example)
{
    // The layout is left to PageChartRect, given the canvas's pixels per inch, the current margins
    // and whether upright is checked.
    return PageChartRect(Canvas.Font.PixelsPerInch(), Index, Count, Page, Example, Margins(),
                         cbPortret->isChecked());
}

TPolarGraph *TFrmPrint::GraphOf(const QListWidget *list, int index)
{
    const QListWidgetItem *item = list->item(index);
    // Null for a row out of range or an entry whose stored object is no TPolarGraph.
    return item ? qobject_cast<TPolarGraph *>(item->data(kGraphRole).value<QObject *>()) : nullptr;
}

void TFrmPrint::moveEntry(TDragListBox *source, int from, TDragListBox *target, int row)
{
    // The item is taken out before the row is checked, so within one list the row counts the list
    // without it.
    QListWidgetItem *item = source->takeItem(from);
    if (!item)
        return;
    // Any negative or too large row appends; -1 means at the end.
    if (row < 0 || row > target->count())
        row = target->count();
    target->insertItem(row, item);
}

// ------------------------------------------------------- list operations

void TFrmPrint::FillSourceList()
{
    lstDest->clear();
    lstSrc->clear();
    // A document open in two windows: the second entry reads ":2".
    QHash<QString, int> seen;
    for (const TPrintSource &d : m_documents) {
        // The first of a caption gets 0 and later ones 2, 3 and so on: seen counts from 1, and 1
        // is passed as 0.
        const int number = ++seen[d.Caption];
        lstSrc->insertItem(lstSrc->count(), newEntry(d.Caption, d.Graph, number > 1 ? number : 0));
    }
}

void TFrmPrint::AddSelected()
{
    const int k = lstSrc->ItemIndex();
    // Nothing happens without a selection or when the print list already holds four charts.
    if (k < 0 || lstDest->count() >= kMaxCharts)
        return;
    moveEntry(lstSrc, k, lstDest, -1);
    // A focused source list keeps a selection at the same row, or on the last row when the taken
    // entry was last; an emptied list gets -1 and so none.
    if (lstSrc->hasFocus())
        lstSrc->SetItemIndex(k < lstSrc->count() ? k : lstSrc->count() - 1);
    else
        lstSrc->SetItemIndex(-1);
    lstDest->SetItemIndex(-1);
    InvalidateExample();
}

void TFrmPrint::RemoveSelected()
{
    const int k = lstDest->ItemIndex();
    if (k < 0)
        return;
    // The entry goes back to the end of the source list, not to its former place.
    moveEntry(lstDest, k, lstSrc, -1);
    // The selection follows focus: the print list keeps one at the same row, a focused source list
    // marks the returned entry, which is last, and otherwise nothing stays selected.
    if (lstDest->hasFocus()) {
        lstDest->SetItemIndex(k < lstDest->count() ? k : lstDest->count() - 1);
        lstSrc->SetItemIndex(-1);
    } else if (lstSrc->hasFocus()) {
        lstDest->SetItemIndex(-1);
        lstSrc->SetItemIndex(lstSrc->count() - 1);
    } else {
        lstDest->SetItemIndex(-1);
        lstSrc->SetItemIndex(-1);
    }
    InvalidateExample();
}

void TFrmPrint::RemoveAll()
{
    // Taking from the last row down, the entries reach the source list's end in reverse print
    // order: A, B, C are appended as C, B, A.
    for (int k = lstDest->count() - 1; k >= 0; --k)
        moveEntry(lstDest, k, lstSrc, -1);
    lstSrc->SetItemIndex(-1);
    lstSrc->setFocus();
    InvalidateExample();
}

void TFrmPrint::MoveUp()
{
    const int k = lstDest->ItemIndex();
    // The first entry, or no selection, stays where it is.
    if (k < 1)
        return;
    // Taken at k and put back at k - 1: with A, B, C and B selected the list reads B, A, C.
    moveEntry(lstDest, k, lstDest, k - 1);
    lstDest->SetItemIndex(k - 1);
}

void TFrmPrint::MoveDown()
{
    const int k = lstDest->ItemIndex();
    // The last entry, or no selection, stays; after the take the list is one shorter, so k + 1 is
    // at most its end.
    if (k < 0 || k >= lstDest->count() - 1)
        return;
    moveEntry(lstDest, k, lstDest, k + 1);
    lstDest->SetItemIndex(k + 1);
}

void TFrmPrint::UpdateOrientation()
{
    // All four are hidden, then the picture and example of the checked orientation are shown;
    // anything but upright checks the landscape button, so after this call one of the two is
    // checked.
    imgPejzaz->hide();
    imgPortret->hide();
    pbPion->hide();
    pbPoziom->hide();
    if (cbPortret->isChecked()) {
        imgPortret->show();
        pbPion->show();
        pbPion->update();
    } else {
        cbPejzaz->setChecked(true);
        imgPejzaz->show();
        pbPoziom->show();
        pbPoziom->update();
    }
}

void TFrmPrint::InvalidateExample()
{
    // Only the example on show is repainted after the print list changes.
    if (cbPortret->isChecked())
        pbPion->update();
    else
        pbPoziom->update();
}

// ------------------------------------------------------------ drag, drop

bool TFrmPrint::lstSrcDragOver(TDragListBox *, TDragListBox *source)
{
    // Any list of this dialog may be dragged onto either list; what happens is decided on drop.
    return source != nullptr;
}

void TFrmPrint::lstSrcDragDrop(TDragListBox *, TDragListBox *source, QPoint)
{
    // Only a drag from the print list acts here, taking the selected entry back as the < button
    // does; a source list dropped on itself is accepted and changes nothing.
    if (source == lstDest)
        RemoveSelected();
}

void TFrmPrint::lstDestDragDrop(TDragListBox *, TDragListBox *source, QPoint pos)
{
    // Row under the drop point, or -1 below the last entry, which appends.
    QListWidgetItem *under = lstDest->itemAt(pos);
    const int p = under ? lstDest->row(under) : -1;
    if (source == lstDest) {
        const int k = lstDest->ItemIndex();
        if (k < 0)
            return;
        // Within the print list the entry is taken first: with A, B, C, dropping A on C gives B,
        // C, A, and dropping C on A gives C, A, B.
        moveEntry(lstDest, k, lstDest, p);
        lstDest->SetItemIndex(p < 0 ? lstDest->count() - 1 : p);
    } else if (source == lstSrc) {
        const int k = lstSrc->ItemIndex();
        // The four-chart limit holds for drops as for the > button.
        if (k < 0 || lstDest->count() >= kMaxCharts)
            return;
        moveEntry(lstSrc, k, lstDest, p);
        lstSrc->SetItemIndex(-1);
        lstDest->SetItemIndex(p < 0 ? lstDest->count() - 1 : p);
        InvalidateExample();
    }
}

// --------------------------------------------------------------- example

void TFrmPrint::pbPionPaint(TPaintBox *sender, TCanvas &canvas)
{
    // sender is pbPion or pbPoziom; each draws into its own client area.
    DrawExample(canvas, sender->ClientRect());
}

void TFrmPrint::DrawExample(TCanvas &Canvas, TRect R)
{
    // Recounted at every paint, so the count passed to ChartRect matches the list at that moment.
    ChartCount = std::uint8_t(lstDest->count());
    Canvas.Pen.Width = 1;
    Canvas.Pen.Style = psSolid;
    // With no charts: a grey outline on the dialog's face colour and no white page.
    if (ChartCount == 0) {
        // An empty page that blends with the dialog.
        Canvas.Brush.Color = clBtnFace;
        Canvas.Brush.Style = bsSolid;
        Canvas.Pen.Color = RGBColor(128, 128, 128);
        Canvas.Rectangle(R);
        return;
    }
    Canvas.Brush.Color = clWhite;
    Canvas.Brush.Style = bsSolid;
    Canvas.Pen.Color = RGBColor(128, 128, 128);
    Canvas.Rectangle(R);
    Canvas.Pen.Color = clBlack;
    Canvas.Font.SetColor(clWindowText);
    // Each chart's place in the example layout, outlined and numbered in print order; a
    // 40-pixel-wide place and a 6-pixel-wide digit put the digit 17 pixels from its left edge.
    for (int n = 1; n <= lstDest->count(); ++n) {
        const TRect r = ChartRect(Canvas, n, ChartCount, R, true);
        Canvas.Brush.Style = bsClear;
        Canvas.Rectangle(r);
        const QString s = QString::number(n);
        Canvas.TextOut(r.Left + (r.Right - r.Left - Canvas.TextWidth(s)) / 2,
                       r.Top + (r.Bottom - r.Top - Canvas.TextHeight(s)) / 2, s);
    }
}

// -------------------------------------------------------------- printing

namespace {

// The dialog takes input again however the job ends.
struct PrintingGuard {
    TFrmPrint *dialog;
    // Runs on every way out of PrintCharts, return or exception: the progress window is deleted
    // and its global cleared before the panels take input again.
    ~PrintingGuard()
    {
        delete FrmPrinting;
        FrmPrinting = nullptr;
        dialog->pnlMain->setEnabled(true);
        dialog->pnlButtony->setEnabled(true);
    }
};

} // namespace

void TFrmPrint::DrawFramedChart(TCanvas &Canvas, const TRect &Frame, TPolarGraph *Graph)
{
    // The outline goes last: its 1-pixel pen lies centred on the frame's
    // edge, and the chart's background drawn after it would cover the inner
    // half (on a PDF page a whole side can vanish so).
    const TBrush ground = Canvas.Brush;
    // No outline yet: this rectangle only fills the frame with the current brush, the ground under
    // the chart.
    Canvas.Pen.Style = psClear;
    Canvas.Rectangle(Frame);
    if (Graph) {
        // The chart leaves print mode however its drawing ends.
        struct PrintModeScope {
            TPolarGraph *graph;
            ~PrintModeScope() { graph->PrintMode = false; }
        } scope{Graph};
        Graph->PrintMode = true;
        // The chart is drawn one pixel inside the frame on every side.
        Graph->DrawTo(Canvas, TRect(Frame.Left + 1, Frame.Top + 1, Frame.Right - 1, Frame.Bottom - 1));
    }
    Canvas.Pen.Color = clBlack;
    Canvas.Pen.Width = 1;
    Canvas.Pen.Style = psSolid;
    Canvas.Brush.Style = bsClear;
    Canvas.Rectangle(Frame);
    Canvas.Brush = ground; // the next frame is filled alike
}

void TFrmPrint::PrintCharts()
{
    // The progress window must exist before the guard, whose destructor deletes it.
    FrmPrinting = new TFrmPrinting(this);
    PrintingGuard guard{this};

    TPrinter &printer = Printer();
    FrmPrinting->Label1->setText(
        QStringLiteral("Drukowanie na %1").arg(printer.CurrentPrinterName()));
    FrmPrinting->show();
    // repaint paints at once, so the window shows its text before the printing below runs on the
    // same thread.
    FrmPrinting->repaint();

    // The dialog takes no input while the job runs; the guard enables it again.
    pnlMain->setEnabled(false);
    pnlButtony->setEnabled(false);

    ChartCount = std::uint8_t(lstDest->count());
    // Orientation and title are set before BeginDoc opens the job.
    printer.SetOrientation(cbPortret->isChecked() ? poPortrait : poLandscape);
    // The job is titled after the first chart's graph; with no such graph the title is left as it
    // was.
    if (TPolarGraph *first = GraphOf(lstDest, 0))
        printer.SetTitle(first->Title());

    printer.BeginDoc();
    try {
        const TPrinterPage sheet = printer.Page();
        TCanvas &canvas = printer.Canvas();
        // The whole sheet in the coordinates of the printable area, so the
        // margins are measured from the edges of the paper.
        TRect page;
        // Example: a clip rectangle starting at 0 with a physical offset of 50 puts the paper's
        // left edge at -50 and its right at PhysicalWidth - 50.
        page.Left = sheet.ClipRect.Left - sheet.PhysicalOffsetX;
        page.Top = sheet.ClipRect.Top - sheet.PhysicalOffsetY;
        page.Right = page.Left + sheet.PhysicalWidth;
        page.Bottom = page.Top + sheet.PhysicalHeight;
        // All charts share one page, placed by the same ChartRect the example and the preview use.
        for (int i = 0; i < lstDest->count(); ++i)
            DrawFramedChart(canvas, ChartRect(canvas, i + 1, ChartCount, page, false), GraphOf(lstDest, i));
    } catch (...) {
        // A page drawn in part is no print: the job is given up.
        printer.Abort();
        throw;
    }
    // EndDoc reports failure by its result; the printer's own reason is preferred, with a message
    // naming the printer when it gives none.
    if (!printer.EndDoc()) {
        const QString reason = printer.EndDocError();
        throw EPrinterError(!reason.isEmpty() ? reason
                                              : QStringLiteral("Nie udało się przekazać wydruku drukarce \"%1\".")
                                                    .arg(printer.CurrentPrinterName()));
    }
}

// --------------------------------------------------------------- buttons

void TFrmPrint::BitBtn1Click()
{
    // The button's modal result closes the dialog also when printing failed;
    // the error then goes on to the program's handler.
    try {
        // An empty print list closes the dialog as accepted without printing.
        if (lstDest->count() > 0)
            PrintCharts();
    } catch (...) {
        accept();
        throw;
    }
    accept();
}

void TFrmPrint::BitBtn3Click()
{
    // This dialog is the parent, so the preview reads its charts, margins and orientation from it;
    // the preview is deleted when exec returns.
    std::unique_ptr<TFrmPodglad> preview(new TFrmPodglad(this));
    preview->exec();
}

void TFrmPrint::BitBtn4Click()
{
    Printer().Setup(this);
}

// ---------------------------------------------------------- entry points

namespace {

struct DialogScope {
    // Owns the dialog and publishes it as FrmPrint while it lives, clearing the global even when
    // exec throws; the preview falls back to that global.
    std::unique_ptr<TFrmPrint> dialog;
    explicit DialogScope(const QList<TPrintSource> &documents)
        : dialog(std::make_unique<TFrmPrint>(documents))
    {
        FrmPrint = dialog.get();
    }
    ~DialogScope() { FrmPrint = nullptr; }
};

} // namespace

bool PrintDocuments(const QList<TPrintSource> &documents)
{
    DialogScope scope(documents);
    // True only when the dialog was accepted; a print error leaves by exception instead of
    // returning.
    return scope.dialog->exec() == QDialog::Accepted;
}

bool PrintDocument(const TPrintSource &document)
{
    DialogScope scope({document});
    TFrmPrint *d = scope.dialog.get();
    // The simple dialog: no chart choice, only margins, orientation and the buttons.
    d->MakeSimple();
    // The print list is refilled by hand with this one unnumbered document; the source list still
    // holds its entry from FillSourceList but is hidden with the chart panel.
    d->lstDest->clear();
    d->lstDest->addItem(newEntry(document.Caption, document.Graph));
    d->ChartCount = 1;
    return d->exec() == QDialog::Accepted;
}
