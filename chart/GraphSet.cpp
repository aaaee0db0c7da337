/*
 * Settings dialog for a polar chart, plus helpers that convert fonts between Qt's font and the
 * drawing layer's TFont. The constructor builds four tab pages. FormCreate and SetGraph then call
 * LoadFromGraph, which copies the grid, title, units and fonts into the fields, font panels and
 * labels, and lists the series by ID. Edits stay in the dialog until ApplyToGraph checks the grid
 * fields through readGridValues and writes everything back. OK applies, redraws and closes; Apply
 * and plain Escape apply and redraw; Cancel only closes; removing series acts on the graph at once
 * and reloads the list.
 */
#include "chart/GraphSet.h"

#include <QFontDialog>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An edit with its caption label; the label is returned through `label`.
QLineEdit *labelledEdit(QWidget *parent, const char *labelName, const QString &caption,
                        const char *editName, QLabel *&label)
{
    // The buddy ties the label's shortcut and focus to the edit it names.
    label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(labelName));
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(editName));
    label->setBuddy(edit);
    return edit;
}

QLineEdit *addNumberRow(QGridLayout *grid, int row, const char *labelName, const QString &caption,
                        const char *editName, QWidget *parent)
{
    QLabel *label = nullptr;
    QLineEdit *edit = labelledEdit(parent, labelName, caption, editName, label);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// No focus, so a click leaves keyboard focus on the list or field in use.
QToolButton *speedButton(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The widget's font in the drawing layer's terms.
void QFontToFont(const QFont &source, TFont &font)
{
    font.SetName(source.family());
    // Point size wins. A pixel-sized font goes in as a negative height, so 12 pixels sets -12, and
    // a font with neither size leaves the old size in place.
    if (source.pointSize() > 0)
        font.SetSize(source.pointSize());
    else if (source.pixelSize() > 0)
        font.SetHeight(-source.pixelSize());
    // Built from zero, so any style the source lacks is cleared on the target.
    TFontStyles style = 0;
    if (source.bold())
        style |= fsBold;
    if (source.italic())
        style |= fsItalic;
    if (source.underline())
        style |= fsUnderline;
    if (source.strikeOut())
        style |= fsStrikeOut;
    font.SetStyle(style);
}

bool runFontDialog(TFont &font, QWidget *parent)
{
    // The dialog lists families only under their own names, and would put
    // its default family in place of one that another font stands in for
    // (Liberation Sans for Arial). It offers the font that stands in, and a
    // choice that keeps that family keeps the font's own name.
    QFont offered = FontToDialogFont(font);
    const QString shown = QFontInfo(offered).family();
    offered.setFamily(shown);
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, offered, parent);
    // A cancelled dialog leaves the font untouched and returns false, which changeFont takes as no
    // change.
    if (!ok)
        return false;
    if (chosen.family() == shown)
        chosen.setFamily(font.Name());
    DialogFontToFont(chosen, font);
    return true;
}

} // namespace

// ------------------------------------------------------------- font panel

TFontPanel::TFontPanel(const QString &sample, QWidget *parent) : QLabel(sample, parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(32);
    // Every change the font reports is shown at once; the call below gives the panel its first
    // look.
    Font.OnChange = [this](TFont *) { fontChanged(); };
    fontChanged();
}

void TFontPanel::fontChanged()
{
    // Colour goes through the palette, because a QFont carries none.
    setFont(Font.toQFont());
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ToQColor(Font.Color()));
    setPalette(p);
}

// ---------------------------------------------------------------- helpers

TSeriesItemDelegate::TSeriesItemDelegate(QObject *Parent, TDrawItem DrawItem)
    : QStyledItemDelegate(Parent), m_drawItem(std::move(DrawItem))
{
}

void TSeriesItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // Only the callback paints; the style's own item drawing is not done, so the callback must
    // fill the row background itself.
    m_drawItem(painter, index.row(), TRect::fromQRect(option.rect), option.state & QStyle::State_Selected);
}

QSize TSeriesItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row is 17 pixels high, at whatever width is offered.
    return QSize(option.rect.width(), 17);
}

// Its two sections, 120 and 100 pixels wide, give lstSeriesDrawItem the name and style column
// widths, so resizing a section moves what each row draws.
QHeaderView *NewSeriesListHeader(QWidget *Parent)
{
    auto *header = new QHeaderView(Qt::Horizontal, Parent);
    header->setObjectName(QStringLiteral("headList"));
    auto *columns = new QStandardItemModel(0, 2, header);
    columns->setHorizontalHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("Styl")});
    header->setModel(columns);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->resizeSection(0, 120);
    header->resizeSection(1, 100);
    return header;
}

// The line in the series colour runs along the middle of the style column: with Rect.Left 0,
// NameWidth 120 and StyleWidth 100 it goes from x 120 to 218. The pen colour is put back before
// the name is written at the left edge.
void DrawSeriesListItem(TCanvas &Canvas, const TRect &Rect, bool Selected, TColor SeriesColor,
                        const QString &Text, int NameWidth, int StyleWidth)
{
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = Selected ? clHighlight : clWindow;
    Canvas.Font.SetColor(Selected ? clHighlightText : clWindowText);
    Canvas.FillRect(Rect);

    const TColor oldPen = Canvas.Pen.Color;
    Canvas.Pen.Color = SeriesColor;
    const int y = Rect.Top + (Rect.Bottom - Rect.Top) / 2;
    Canvas.MoveTo(Rect.Left + NameWidth, y);
    Canvas.LineTo(Rect.Left + NameWidth + StyleWidth - 2, y);
    Canvas.Pen.Color = oldPen;

    Canvas.TextOut(Rect.Left + 2, Rect.Top, Text);
}

// A size of zero or less becomes 8 points, since a QFont point size must be positive; each style
// flag becomes its own QFont setting.
QFont FontToDialogFont(const TFont &Font)
{
    QFont f(Font.Name());
    f.setPointSize(Font.Size() > 0 ? Font.Size() : 8);
    f.setBold(Font.Style() & fsBold);
    f.setItalic(Font.Style() & fsItalic);
    f.setUnderline(Font.Style() & fsUnderline);
    f.setStrikeOut(Font.Style() & fsStrikeOut);
    return f;
}

void DialogFontToFont(const QFont &Source, TFont &Font)
{
    // The dialog has no colour: the font keeps its own.
    TFont chosen(Font);
    // Name, size and style from the dialog land on a copy, which is then assigned to the caller's
    // font in one step.
    QFontToFont(Source, chosen);
    Font.Assign(chosen);
}

// ----------------------------------------------------------------- dialog

std::function<bool(TFont &, QWidget *)> TFrmGraphSettings::ChooseFont = runFontDialog;

// A tool window with only a title and a close button, owned by the graph it edits.
TFrmGraphSettings::TFrmGraphSettings(TPolarGraph *Owner)
    : QDialog(Owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    Graph = Owner;
    setWindowTitle(QStringLiteral("Ustawienia wykresu"));
    setObjectName(QStringLiteral("FrmGraphSettings"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(buildGridPage(), QStringLiteral("&Osie"));
    PageControl1->addTab(buildSeriesPage(), QStringLiteral("&Serie"));
    PageControl1->addTab(buildTitlePage(), QStringLiteral("Tytuł"));
    PageControl1->addTab(buildFontsPage(), QStringLiteral("Czcionki"));
    PageControl1->setCurrentIndex(0);

    btnOK = new QPushButton(QStringLiteral("&Ok"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Anuluj"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply = new QPushButton(QStringLiteral("&Zastosuj"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    connect(btnOK, &QPushButton::clicked, this, &TFrmGraphSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmGraphSettings::btnCancelClick);
    connect(btnApply, &QPushButton::clicked, this, &TFrmGraphSettings::btnApplyClick);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 6);
    main->addWidget(PageControl1, 1);
    main->addLayout(buttons);

    const QSize hint = sizeHint();
    // Fixed size: at least 278 by 313 pixels, or the layout's hint where that is larger.
    setFixedSize(std::max(278, hint.width()), std::max(313, hint.height()));

    // Comes last, because LoadFromGraph writes into widgets that every page must already have
    // created.
    FormCreate();
}

TFrmGraphSettings::~TFrmGraphSettings() = default;

QWidget *TFrmGraphSettings::buildGridPage()
{
    // Created without a parent; addTab in the constructor gives the page its owner.
    tabGrid = new QWidget;
    tabGrid->setObjectName(QStringLiteral("tabGrid"));

    gbAngleLines = new QGroupBox(QStringLiteral(" Kąt "), tabGrid);
    gbAngleLines->setObjectName(QStringLiteral("gbAngleLines"));
    auto *angle = new QGridLayout(gbAngleLines);
    edAngleMainStep = addNumberRow(angle, 0, "lblAngleMainStep", QStringLiteral("Linie głowne"),
                                   "edAngleMainStep", gbAngleLines);
    edAngleStep = addNumberRow(angle, 1, "lblAngleStep", QStringLiteral("Linie pomocnicze"),
                               "edAngleStep", gbAngleLines);

    gbLevelLines = new QGroupBox(QStringLiteral(" Poziom "), tabGrid);
    gbLevelLines->setObjectName(QStringLiteral("gbLevelLines"));
    auto *level = new QGridLayout(gbLevelLines);
    edRadiusMainStep = addNumberRow(level, 0, "lblRadiusMainStep", QStringLiteral("Linie główne"),
                                    "edRadiusMainStep", gbLevelLines);
    edRadiusStep = addNumberRow(level, 1, "lblRadiusStep", QStringLiteral("Linie pomocnicze"),
                                "edRadiusStep", gbLevelLines);
    auto *separator = new QFrame(gbLevelLines);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    // The rule spans both columns, between the step rows and the range rows.
    level->addWidget(separator, 2, 0, 1, 2);
    edRadiusMin = addNumberRow(level, 3, "lblRadiusMin", QStringLiteral("Minimum"), "edRadiusMin",
                               gbLevelLines);
    edRadiusMax = addNumberRow(level, 4, "lblRadiusMax", QStringLiteral("Maksimun"), "edRadiusMax",
                               gbLevelLines);

    auto *page = new QVBoxLayout(tabGrid);
    page->addWidget(gbAngleLines);
    page->addWidget(gbLevelLines);
    page->addStretch(1);
    return tabGrid;
}

QWidget *TFrmGraphSettings::buildSeriesPage()
{
    tabSeries = new QWidget;
    tabSeries->setObjectName(QStringLiteral("tabSeries"));

    auto *panel = new QFrame(tabSeries);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    headList = NewSeriesListHeader(panel);
    // Its minimum size hint is square; keep it one text line high.
    headList->setFixedHeight(headList->sizeHint().height() + 2);
    // A resized column repaints the list, since every row's drawing reads the section widths.
    connect(headList, &QHeaderView::sectionResized, this,
            &TFrmGraphSettings::headListSectionResize);

    lstSeries = new QListWidget(panel);
    lstSeries->setObjectName(QStringLiteral("lstSeries"));
    lstSeries->setFrameShape(QFrame::NoFrame);
    lstSeries->setUniformItemSizes(true);
    // Rows are drawn by lstSeriesDrawItem through this delegate, which the dialog owns.
    lstSeries->setItemDelegate(new TSeriesItemDelegate(
        this, [this](QPainter *p, int row, const TRect &r, bool selected) { lstSeriesDrawItem(p, row, r, selected); }));

    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->setSpacing(0);
    inner->addWidget(headList);
    inner->addWidget(lstSeries, 1);

    SpeedButton1 = speedButton(QStringLiteral("Usuń"), "SpeedButton1", tabSeries);
    SpeedButton2 = speedButton(QStringLiteral("Usuń wszystkie"), "SpeedButton2", tabSeries);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmGraphSettings::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFrmGraphSettings::SpeedButton2Click);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    buttons->addStretch(1);

    auto *page = new QVBoxLayout(tabSeries);
    page->addWidget(panel, 1);
    page->addLayout(buttons);
    return tabSeries;
}

QWidget *TFrmGraphSettings::buildTitlePage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *page = new QVBoxLayout(TabSheet1);
    // Each caption sits above its edit in the page's single column.
    auto addField = [&](const char *labelName, const QString &caption, const char *editName) {
        QLabel *label = nullptr;
        QLineEdit *edit = labelledEdit(TabSheet1, labelName, caption, editName, label);
        page->addWidget(label);
        page->addWidget(edit);
        return edit;
    };
    edTitle = addField("Label1", QStringLiteral("Tytuł wykresu"), "edTitle");
    edUnits = addField("Label2", QStringLiteral("Jednostka poziomu"), "edUnits");
    page->addStretch(1);
    return TabSheet1;
}

QWidget *TFrmGraphSettings::buildFontsPage()
{
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto *page = new QVBoxLayout(TabSheet2);
    // Each group holds a label describing the font, a change button beside it, and a sample panel
    // across both columns below them.
    auto addGroup = [&](const char *groupName, const QString &caption, const char *labelName,
                        const char *buttonName, const char *panelName, const QString &sample,
                        QLabel *&label, QToolButton *&button, TFontPanel *&panel) {
        auto *box = new QGroupBox(caption, TabSheet2);
        box->setObjectName(QLatin1String(groupName));
        label = new QLabel(box);
        label->setObjectName(QLatin1String(labelName));
        button = speedButton(QStringLiteral("Zmień"), buttonName, box);
        panel = new TFontPanel(sample, box);
        panel->setObjectName(QLatin1String(panelName));
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 2, 6, 4);
        grid->addWidget(label, 0, 0);
        grid->addWidget(button, 0, 1);
        grid->addWidget(panel, 1, 0, 1, 2);
        grid->setColumnStretch(0, 1);
        page->addWidget(box);
    };
    addGroup("GroupBox1", QStringLiteral("Tytuł"), "lblTytulF", "SpeedButton3", "pnlTytulF",
             QStringLiteral("  Tytuł"), lblTytulF, SpeedButton3, pnlTytulF);
    addGroup("GroupBox2", QStringLiteral("Osie"), "lblOsieF", "SpeedButton4", "pnlOsieF",
             QStringLiteral("  180°"), lblOsieF, SpeedButton4, pnlOsieF);
    addGroup("GroupBox3", QStringLiteral("Legenda"), "lblLegendF", "SpeedButton5", "pnlLegendF",
             QStringLiteral("  Seria 1 - 500 Hz"), lblLegendF, SpeedButton5, pnlLegendF);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrmGraphSettings::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TFrmGraphSettings::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TFrmGraphSettings::SpeedButton5Click);
    page->addStretch(1);
    return TabSheet2;
}

void TFrmGraphSettings::FormCreate()
{
    // Loads the fields from the graph given at construction.
    SetGraph(Graph);
}

void TFrmGraphSettings::SetGraph(TPolarGraph *Value)
{
    // Pointing the dialog at another graph reloads every field from it; a null graph leaves the
    // fields as they were.
    Graph = Value;
    LoadFromGraph(Graph);
}

void TFrmGraphSettings::LoadFromGraph(TPolarGraph *Graph)
{
    if (!Graph)
        return;
    TGrid &grid = Graph->Grid();
    // Shown as plain integers, which readGridValues parses back on Apply.
    edAngleMainStep->setText(QString::number(grid.AngleMainStep()));
    edAngleStep->setText(QString::number(grid.AngleStep()));
    edRadiusMainStep->setText(QString::number(grid.RadiusMainStep()));
    edRadiusStep->setText(QString::number(grid.RadiusStep()));
    edRadiusMin->setText(QString::number(grid.RadiusMin()));
    edRadiusMax->setText(QString::number(grid.RadiusMax()));

    edTitle->setText(Graph->Title());
    edUnits->setText(grid.Units());

    // The panels get copies, so font edits reach the graph only through ApplyToGraph.
    pnlLegendF->Font.Assign(Graph->Legend().Font());
    pnlOsieF->Font.Assign(grid.Font());
    pnlTytulF->Font.Assign(Graph->Font());

    DescribeFont(lblLegendF, Graph->Legend().Font());
    DescribeFont(lblOsieF, grid.Font());
    DescribeFont(lblTytulF, Graph->Font());

    // Rebuilt from nothing each time, so removed series leave no rows behind.
    lstSeries->clear();
    // IDs run from 0 to MaxID inclusive and gaps are skipped: IDs 0, 2 and 5 give three rows.
    for (int id = 0; id <= Graph->MaxID(); ++id) {
        if (!Graph->HasSeries(id))
            continue;
        auto *item = new QListWidgetItem(Graph->Series(id)->Name, lstSeries);
        // The ID, not the series: the series may be freed behind the list's back.
        item->setData(Qt::UserRole, id);
    }
}

void TFrmGraphSettings::refuse(QLineEdit *Field, const QString &Message)
{
    // Every field checked sits on the grid page, so that page is brought forward and the bad text
    // is selected for retyping.
    QMessageBox::warning(this, QStringLiteral("Vorn"), Message);
    PageControl1->setCurrentWidget(tabGrid);
    Field->setFocus();
    Field->selectAll();
}

bool TFrmGraphSettings::readGridValues(const TGrid &Current, TGridValues &Values)
{
    // Steps of zero or less draw no lines of their kind (and main ones no
    // labels); an empty or reversed range, or one wider than the grid counts
    // in 16 bits, leaves the series without a scale.
    struct Field {
        // Each row holds the edit, the name quoted in its message, where its value goes, and
        // whether it must be above zero.
        QLineEdit *edit;
        QString name;
        int *value;
        bool step;
    } fields[] = {
        {edAngleMainStep, QStringLiteral("Kąt: linie główne"), &Values.AngleMainStep, true},
        {edAngleStep, QStringLiteral("Kąt: linie pomocnicze"), &Values.AngleStep, true},
        {edRadiusMainStep, QStringLiteral("Poziom: linie główne"), &Values.RadiusMainStep, true},
        {edRadiusStep, QStringLiteral("Poziom: linie pomocnicze"), &Values.RadiusStep, true},
        {edRadiusMin, QStringLiteral("Minimum"), &Values.RadiusMin, false},
        {edRadiusMax, QStringLiteral("Maksimum"), &Values.RadiusMax, false},
    };
    // Fields are checked in table order, and the first bad one stops the check. " 10 " reads as
    // 10, while "1.5" or an empty field is refused.
    for (const Field &f : fields) {
        bool ok = false;
        *f.value = f.edit->text().trimmed().toInt(&ok);
        if (!ok) {
            refuse(f.edit, QStringLiteral("W polu \"%1\" należy podać liczbę całkowitą.").arg(f.name));
            return false;
        }
        if (f.step && *f.value <= 0) {
            refuse(f.edit, QStringLiteral("W polu \"%1\" należy podać liczbę większą od zera.").arg(f.name));
            return false;
        }
    }
    // The field the user changed, the minimum when both or neither.
    QLineEdit *range =
        Values.RadiusMax != Current.RadiusMax() && Values.RadiusMin == Current.RadiusMin() ? edRadiusMax : edRadiusMin;
    // Equal ends are refused too: Minimum -40 with Maximum -40 fails here.
    if (Values.RadiusMin >= Values.RadiusMax) {
        refuse(range, QStringLiteral("Nieprawidłowy przedział: Minimum musi być mniejsze od Maksimum."));
        return false;
    }
    // The difference is taken in 64 bits, so extreme ends cannot overflow. With Minimum -40, a
    // Maximum of 32727 passes and 32728 is refused.
    constexpr qint64 widest = 32767;
    if (qint64(Values.RadiusMax) - Values.RadiusMin > widest) {
        refuse(range, QStringLiteral("Nieprawidłowy przedział: Maksimum może przewyższać Minimum najwyżej o %1.")
                          .arg(widest));
        return false;
    }
    return true;
}

bool TFrmGraphSettings::ApplyToGraph(TPolarGraph *Graph)
{
    // No graph counts as success, so OK still closes the dialog.
    if (!Graph)
        return true;
    TGrid &grid = Graph->Grid();
    TGridValues v;
    // A refused field returns before anything is written, leaving the graph as it was.
    if (!readGridValues(grid, v))
        return false;
    // The title and legend fonts report nothing of their own.
    const bool fontsChanged = !Graph->Legend().Font().SameAttributes(pnlLegendF->Font)
        || !Graph->Font().SameAttributes(pnlTytulF->Font);
    // Compared before the writes below, while the graph still holds its old values.
    const bool changed = fontsChanged || v.AngleMainStep != grid.AngleMainStep()
        || v.AngleStep != grid.AngleStep() || v.RadiusMainStep != grid.RadiusMainStep()
        || v.RadiusStep != grid.RadiusStep() || v.RadiusMax != grid.RadiusMax()
        || v.RadiusMin != grid.RadiusMin() || edTitle->text() != Graph->Title()
        || edUnits->text() != grid.Units() || !grid.Font().SameAttributes(pnlOsieF->Font);

    // AutoRedraw is off while the values go in, and on again after them.
    Graph->AutoRedraw = false;
    grid.SetAngleMainStep(v.AngleMainStep);
    grid.SetAngleStep(v.AngleStep);
    grid.SetRadiusMainStep(v.RadiusMainStep);
    grid.SetRadiusStep(v.RadiusStep);
    grid.SetRadiusMax(v.RadiusMax);
    grid.SetRadiusMin(v.RadiusMin);

    // Title and units are taken exactly as typed, empty text included.
    Graph->SetTitle(edTitle->text());
    grid.SetUnits(edUnits->text());

    Graph->Legend().Font().Assign(pnlLegendF->Font);
    grid.Font().Assign(pnlOsieF->Font);
    Graph->Font().Assign(pnlTytulF->Font);

    Graph->AutoRedraw = true;
    if (fontsChanged)
        Graph->Change();
    // Accumulates over every Apply; nothing here clears it.
    m_changed |= changed;
    return true;
}

void TFrmGraphSettings::DescribeFont(QLabel *Label, const TFont &Font)
{
    // Gives, for example, "Arial, 10, pogrubiony, kursywa"; underline and strikeout are not
    // listed.
    QString text = Font.Name() + QStringLiteral(", ") + QString::number(Font.Size());
    if (Font.Style() & fsBold)
        text += QStringLiteral(", pogrubiony");
    if (Font.Style() & fsItalic)
        text += QStringLiteral(", kursywa");
    Label->setText(text);
}

void TFrmGraphSettings::btnOKClick()
{
    // A refused field keeps the dialog open, with that field focused.
    if (!ApplyToGraph(Graph))
        return;
    if (Graph)
        Graph->Redraw();
    done(QDialog::Accepted);
}

void TFrmGraphSettings::btnCancelClick()
{
    // Changes already applied with Apply or Escape stay on the graph.
    done(QDialog::Rejected);
}

void TFrmGraphSettings::btnApplyClick()
{
    // Nothing is redrawn when a field is refused or there is no graph.
    if (ApplyToGraph(Graph) && Graph)
        Graph->Redraw();
}

void TFrmGraphSettings::SpeedButton1Click()
{
    const QList<QListWidgetItem *> selected = lstSeries->selectedItems();
    if (selected.isEmpty() || !Graph)
        return;
    // Uses the ID stored in the row; a series already gone is skipped, and the list is rebuilt
    // either way.
    const int id = selected.first()->data(Qt::UserRole).toInt();
    if (Graph->HasSeries(id))
        delete Graph->Series(id);
    // Redrawn even when nothing was deleted.
    Graph->Redraw();
    LoadFromGraph(Graph);
}

void TFrmGraphSettings::SpeedButton2Click()
{
    if (!Graph)
        return;
    // Empties the graph, then the list is rebuilt from it.
    Graph->ClearSeries();
    Graph->Redraw();
    LoadFromGraph(Graph);
}

void TFrmGraphSettings::changeFont(TFontPanel *Panel, QLabel *Label)
{
    // The chooser gets a copy, so a cancel leaves the panel and label as they were; with no
    // chooser set, the button does nothing.
    TFont font(Panel->Font);
    if (!ChooseFont || !ChooseFont(font, this))
        return;
    Panel->Font.Assign(font);
    DescribeFont(Label, font);
}

void TFrmGraphSettings::SpeedButton3Click()
{
    changeFont(pnlTytulF, lblTytulF);
}

void TFrmGraphSettings::SpeedButton4Click()
{
    changeFont(pnlOsieF, lblOsieF);
}

void TFrmGraphSettings::SpeedButton5Click()
{
    changeFont(pnlLegendF, lblLegendF);
}

void TFrmGraphSettings::lstSeriesDrawItem(QPainter *Painter, int Index, const TRect &Rect,
                                          bool Selected)
{
    QListWidgetItem *item = lstSeries->item(Index);
    if (!item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    // Without a graph, or for a series deleted since the list was filled, the line is drawn in
    // black.
    const TColor colour = Graph && Graph->HasSeries(id) ? Graph->Series(id)->Color() : clBlack;
    Painter->save();
    {
        // The canvas lives in its own scope, so it is gone before the painter state is restored.
        TCanvas canvas(Painter, ScreenPixelsPerInch());
        // Rows use the list's own font, converted for the canvas.
        QFontToFont(lstSeries->font(), canvas.Font);
        DrawSeriesListItem(canvas, Rect, Selected, colour,
                           item->text(), headList->sectionSize(0), headList->sectionSize(1));
    }
    Painter->restore();
}

void TFrmGraphSettings::headListSectionResize()
{
    // Repaints the rows only; the items themselves do not change.
    lstSeries->viewport()->update();
}

void TFrmGraphSettings::keyPressEvent(QKeyEvent *event)
{
    // Plain Escape clicks Apply instead of closing the dialog as QDialog would, so it applies the
    // fields and redraws while the dialog stays open. Other keys, and Escape with modifiers, go to
    // QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnApply->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
