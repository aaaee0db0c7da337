// Every window and dialog of both programs, opened with the Polish texts and
// the default font: each label, button, check box, radio button, group title
// and tab shows its whole text, inside its parent and covered by no sibling.
// A picture of every window (and of every page of a paged one) is left in the
// test-output folder.

#include "tests/app/AppFixture.h"

#include "app/F_About.h"
#include "app/F_Opcje.h"
#include "app/F_Serie.h"
#include "chart/GraphSet.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_Pomiar.h"
#include "measurement/F_StolikKontrol.h"
#include "portmon/LPTUnit.h"
#include "platform/printer/Printer.h"
#include "printing/F_Podglad.h"
#include "printing/F_Print.h"
#include "printing/F_Printing.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "tests/support/Probe.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <map>
#include <memory>

namespace {

QString nameOf(const QWidget *w)
{
    const QString name = w->objectName();
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

// A line or a bevel: drawn under the controls on purpose.
bool isDecoration(const QWidget *w)
{
    // Only a plain QFrame counts, compared by exact class so that a QFrame subclass such as QLabel
    // never does, and only when it has no child objects.
    return w->metaObject() == &QFrame::staticMetaObject && w->children().isEmpty();
}

// Parts of composite controls, which lay out their own insides.
bool insideComposite(const QWidget *w, const QWidget *window)
{
    // Walks up from the parent and stops before the window. Any combo box, spin box, item view,
    // tab bar, scroll bar or menu among those ancestors means the control is skipped, because the
    // composite places its own parts.
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p) ||
            qobject_cast<const QAbstractItemView *>(p) || qobject_cast<const QTabBar *>(p) ||
            qobject_cast<const QScrollBar *>(p) || qobject_cast<const QMenu *>(p))
            return true;
    return false;
}

QSize textSize(const QFontMetrics &fm, const QString &text)
{
    // TextShowMnemonic measures the text as it is drawn: a single & takes no room and && counts as
    // one &.
    return fm.size(Qt::TextShowMnemonic, text);
}

// Where a control draws its text, in its own coordinates, and the room the
// style leaves for it there; an empty room means the control shows no text.
struct TextPlace {
    // room is in the control's own coordinates; need is the text's size; align says where text of
    // that size sits inside room.
    QRect room;
    QSize need;
    Qt::Alignment align = Qt::AlignCenter;
    // The rect may reach past room when need is larger; faultsOf clips it to room before testing
    // against the parent.
    QRect drawn() const { return QStyle::alignedRect(Qt::LeftToRight, align, need, room); }
};

// Returns an empty place for rich-text or empty labels, buttons without text, icon-only tool
// buttons, untitled group boxes and every other class, so faultsOf skips them. For a label, the
// room is contentsRect shrunk by margin on each side. Example: contentsRect 100x20 and margin 2
// give 96x16 at (2,2); an indent of 5 with AlignLeft then leaves 91x16 at (7,2).
TextPlace placeOf(QWidget *w)
{
    QStyle *style = w->style();
    const QFontMetrics fm = w->fontMetrics();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return {};
        QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                    -label->margin());
        // A negative indent is counted as none here.
        const int indent = label->indent() > 0 ? label->indent() : 0;
        room.adjust(label->alignment() & Qt::AlignLeft ? indent : 0, 0,
                    label->alignment() & Qt::AlignRight ? -indent : 0, 0);
        // A word-wrapped label needs the room's full width and the height the label reports for
        // its present width; any other label needs one line of text.
        QSize need = label->wordWrap() ? QSize(room.width(), label->heightForWidth(label->width()))
                                       : textSize(fm, label->text());
        return {room, need, label->alignment()};
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        if (b->text().isEmpty())
            return {};
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        QSize need = textSize(fm, b->text());
        // An icon adds its width plus a 4 px gap and raises the height when it is taller. Example:
        // text 60x15 with a 16x16 icon needs 80x16.
        if (!b->icon().isNull())
            need = QSize(need.width() + b->iconSize().width() + 4, qMax(need.height(), b->iconSize().height()));
        // For check boxes and radio buttons the style's contents rect is the area beside the
        // indicator, and the text is placed left and centred vertically.
        if (qobject_cast<QCheckBox *>(b))
            return {style->subElementRect(QStyle::SE_CheckBoxContents, &opt, b), need, Qt::AlignLeft | Qt::AlignVCenter};
        if (qobject_cast<QRadioButton *>(b))
            return {style->subElementRect(QStyle::SE_RadioButtonContents, &opt, b), need, Qt::AlignLeft | Qt::AlignVCenter};
        if (auto *pb = qobject_cast<QPushButton *>(b)) {
            // Passing the auto-default feature lets the style leave the same extra frame it keeps
            // when painting such a button, so the room shrinks the same way.
            if (pb->isDefault() || pb->autoDefault())
                opt.features |= QStyleOptionButton::AutoDefaultButton;
            return {style->subElementRect(QStyle::SE_PushButtonContents, &opt, b), need};
        }
        if (auto *tb = qobject_cast<QToolButton *>(b)) {
            if (tb->toolButtonStyle() == Qt::ToolButtonIconOnly && !tb->icon().isNull())
                return {};
            // A tool button's room is its rect inset by the default frame width on each side, and
            // its need is the text alone.
            const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tb);
            return {tb->rect().adjusted(frame, frame, -frame, -frame), textSize(fm, tb->text())};
        }
        // Any other button may use its whole rect.
        return {b->rect(), need};
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        if (g->title().isEmpty())
            return {};
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        // The option is filled the way a group box is painted, frame and label; with the check-box
        // subcontrol added, the label rect the style returns moves past the box.
        opt.lineWidth = 1;
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The style sizes the title's rect to the ink of the text (the
        // blanks around it are none); the box's edge cuts it.
        return {label.intersected(g->rect()), fm.boundingRect(g->title()).size(), Qt::AlignCenter};
    }
    return {};
}

// Everything wrong with one shown window, a line per fault.
QStringList faultsOf(QWidget *window)
{
    QStringList faults;
    // Each fault line starts with the control's name and its text (label text, button text or
    // group title), then what is wrong.
    const auto add = [&](const QWidget *w, const QString &what) {
        faults << QStringLiteral("%1 \"%2\": %3")
                      .arg(nameOf(w),
                           qobject_cast<const QLabel *>(w)            ? qobject_cast<const QLabel *>(w)->text()
                           : qobject_cast<const QAbstractButton *>(w) ? qobject_cast<const QAbstractButton *>(w)->text()
                           : qobject_cast<const QGroupBox *>(w)       ? qobject_cast<const QGroupBox *>(w)->title()
                                                                      : QString(),
                           what);
    };
    // A window shows its whole caption in the title bar: the caption in a
    // bold title font beside three of the bar's buttons. (The main window's
    // names a document, of any length.)
    if (window->isWindow() && !(window->windowFlags() & Qt::FramelessWindowHint) && window != FrmMain) {
        // The title font is the one the application sets for QMdiSubWindowTitleBar, made bold.
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        const int bar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        // Three buttons are each counted as wide as the bar is tall. Example: a 150 px caption and
        // an 18 px bar need 204 px, a fault in a 200 px window.
        const int need = QFontMetrics(font).horizontalAdvance(window->windowTitle()) + 3 * bar;
        if (need > window->width())
            faults << QStringLiteral("caption \"%1\" needs a title bar of %2 px, the window is %3 px wide")
                          .arg(window->windowTitle())
                          .arg(need)
                          .arg(window->width());
    }
    QList<QWidget *> all = window->findChildren<QWidget *>();
    // The window joins its children so that its own text, if it has any, is measured too.
    all.prepend(window);
    for (QWidget *w : all) {
        // A control on a tab page that is not current is hidden, so checkWindow has to bring each
        // page forward for its controls to be checked.
        if (!w->isVisible() || insideComposite(w, window))
            continue;
        if (auto *bar = qobject_cast<QTabBar *>(w)) {
            // The parent's rect is mapped into the bar's coordinates, giving the part of the bar
            // that the parent does not clip.
            const QRect shown = bar->rect().intersected(
                QRect(bar->mapFrom(bar->parentWidget(), QPoint(0, 0)), bar->parentWidget()->size()));
            // The bar's scroll arrows are its tool-button children; when one is visible, the tabs
            // do not fit the row. One line is added per arrow, and checkWindow drops repeated
            // lines.
            for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
                if (arrow->isVisible())
                    faults << QStringLiteral("the tabs need scroll arrows to be reached");
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                if (!shown.contains(tab))
                    faults << QStringLiteral("tab \"%1\" lies outside the tab bar's visible area").arg(bar->tabText(i));
                // PM_TabBarTabHSpace is the horizontal padding inside a tab, so the text gets the
                // tab's width less that.
                const int room = tab.width() - bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
                if (textSize(bar->fontMetrics(), bar->tabText(i)).width() > room)
                    faults << QStringLiteral("tab \"%1\" is too narrow for its text").arg(bar->tabText(i));
            }
            // Nothing else is checked on a tab bar; its inner parts are already skipped as parts
            // of a composite.
            continue;
        }
        const TextPlace place = placeOf(w);
        if (place.room.isEmpty() && place.need.isEmpty())
            continue;
        // Either dimension alone is enough to report.
        if (place.need.width() > place.room.width() || place.need.height() > place.room.height())
            add(w, QStringLiteral("needs %1 x %2 px, has %3 x %4")
                       .arg(place.need.width())
                       .arg(place.need.height())
                       .arg(place.room.width())
                       .arg(place.room.height()));
        // After literal && pairs are dropped, a remaining & in a label with no buddy is reported.
        // Example: "Zapisz && wyjdź" passes, "&Plik" fails.
        if (auto *label = qobject_cast<QLabel *>(w);
            label && !label->buddy() && label->text().remove(QStringLiteral("&&")).contains(QLatin1Char('&')))
            add(w, QStringLiteral("shows its shortcut mark as a character (no buddy)"));
        // The window has no parent inside itself to be cut by or siblings to meet.
        if (w == window)
            continue;
        QWidget *parent = w->parentWidget();
        // Clipping to room keeps text overflow, already reported above, from also counting against
        // the parent. pos moves the rect into the parent's coordinates: text at (0,0) 90x15 in a
        // label at (8,8) becomes (8,8) 90x15.
        const QRect drawn = place.drawn().intersected(place.room).translated(w->pos());
        if (!parent->rect().contains(drawn))
            add(w, QStringLiteral("is cut by the edge of %1").arg(nameOf(parent)));
        // Siblings: one painted later covers the text; one under it that the
        // text only partly lies on is a neighbour it runs into.
        const QObjectList siblings = parent->children();
        // The index in the children list is the painting order: a later sibling is painted over an
        // earlier one.
        const qsizetype own = siblings.indexOf(w);
        for (qsizetype i = 0; i < siblings.size(); ++i) {
            auto *other = qobject_cast<QWidget *>(siblings[i]);
            // Top-level windows parented here and plain frames with no children cannot cover the
            // text.
            if (!other || other == w || !other->isVisible() || other->isWindow() || isDecoration(other))
                continue;
            const QRect area = other->geometry();
            if (!area.intersects(drawn))
                continue;
            // An earlier sibling that holds the whole control, and is not a group box, is the
            // surface the control stands on.
            if (i < own && area.contains(w->geometry()) && !qobject_cast<QGroupBox *>(other))
                continue; // a panel the control stands on
            // An earlier group box that holds the whole control is fine unless the text lands on
            // the box's title.
            if (auto *box = qobject_cast<QGroupBox *>(other); box && i < own) {
                const QRect title = placeOf(box).drawn().translated(box->pos());
                if (!title.intersects(drawn) && area.contains(w->geometry()))
                    continue;
            }
            // What is left is either a later sibling over the text or an earlier one that only
            // partly overlaps it.
            add(w, QStringLiteral("is covered by or runs into %1").arg(nameOf(other)));
        }
        // A group's own controls must leave its title free.
        if (auto *box = qobject_cast<QGroupBox *>(w))
            for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (child->isVisible() && child->geometry().intersects(place.drawn()))
                    add(w, QStringLiteral("title is covered by %1").arg(nameOf(child)));
    }
    return faults;
}

// The window on every page of its page controls, as a list of faults; a
// picture of each page is written as it is checked.
QStringList checkWindow(QWidget *window, const QString &name)
{
    QStringList faults;
    // Pending events are processed first so that a page just brought forward is laid out and
    // painted before the grab and the check.
    const auto shoot = [&](const QString &file) {
        QCoreApplication::processEvents();
        vorntest::savePicture(window->grab().toImage(), file);
        for (const QString &f : faultsOf(window))
            faults << f;
    };
    // findChildren searches every level, so nested page controls are found too. Each one's pages
    // are stepped through while the others stay on their current page.
    const QList<QTabWidget *> pages = window->findChildren<QTabWidget *>();
    if (pages.isEmpty()) {
        shoot(QStringLiteral("window-%1.png").arg(name));
        return faults;
    }
    for (QTabWidget *tabs : pages) {
        const int first = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // The first page takes the plain name, and later pages take their one-based number:
            // index 1 is written as page2.
            shoot(i == 0 ? QStringLiteral("window-%1.png").arg(name)
                         : QStringLiteral("window-%1-page%2.png").arg(name).arg(i + 1));
        }
        // The page that was current before is restored once all pages are seen.
        tabs->setCurrentIndex(first);
    }
    // Controls visible on every page are checked once per page and would otherwise repeat their
    // faults.
    faults.removeDuplicates();
    return faults;
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    // The key names both the data row and the picture files; std::map keeps the rows sorted by
    // name.
    std::map<QString, std::function<QWidget *()>> m_openers;
    // Holds the windows the openers create, so that they are destroyed in cleanupTestCase before
    // the program ends.
    std::vector<std::unique_ptr<QWidget>> m_owned;
    // The one chart given to every window that needs a graph.
    std::unique_ptr<TPolarGraph> m_chart;

    // Takes ownership and returns the same pointer so that a call can wrap a new expression.
    template <typename T> T *own(T *w)
    {
        m_owned.emplace_back(w);
        return w;
    }

    // The print dialog with the chart in the list to print.
    TFrmPrint *printDialog()
    {
        // Saved documents are listed with their folders.
        auto *d = own(new TFrmPrint({{QStringLiteral("/home/pomiary/kolumny/Dokument1.Vrk"), m_chart.get()},
                                     {QStringLiteral("/home/pomiary/kolumny/Dokument2.Vrk~"), m_chart.get()}}));
        // Selects the first listed document and adds it, so the dialog opens with an entry in its
        // list to print.
        d->lstSrc->SetItemIndex(0);
        d->AddSelected();
        return d;
    }

    static QWidget *shown(QWidget *w)
    {
        w->show();
        // Gives null when the window is not exposed in time, and everyTextShowsWhole then fails at
        // its QVERIFY.
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        // Program state is set up in the temporary folder before the program starts; the new
        // document gives FrmChild an active child to return.
        apptest::resetProgramState(m_temp.path());
        apptest::startProgram();
        FrmMain->NewDocument(QStringLiteral("Dokument1.Vrk"));
        m_chart = std::make_unique<TPolarGraph>();
        m_chart->Series(0)->Name = QStringLiteral("Pomiar 1");
        // The chart gets one named series with one point, the name that FrmPomiar later refers to.
        m_chart->Series(0)->Add(0, -3);

        // Built last, since the lambdas use the chart and the started program's windows.
        m_openers = {
            {QStringLiteral("FrmMain"), [] { return shown(FrmMain); }},
            {QStringLiteral("FrmChild"), [] { return static_cast<QWidget *>(FrmMain->ActiveChild()); }},
            {QStringLiteral("FrmSplash"), [this] { return shown(own(new TFrmSplash)); }},
            {QStringLiteral("FrmAbout"), [this] { return shown(own(new TFrmAbout)); }},
            {QStringLiteral("FrmOpcje"),
             [this] { return shown(own(new TFrmOpcje(nullptr, FrmStolikKontrol->LPTIO))); }},
            {QStringLiteral("FrmSerie"), [] { return shown(FrmSerie); }},
            {QStringLiteral("FrmGraphSettings"),
             [this] { return shown(own(new TFrmGraphSettings(m_chart.get()))); }},
            {QStringLiteral("FrmGenerator"), [] { return shown(FrmGenerator); }},
            {QStringLiteral("FrmMeter"), [] { return shown(FrmMeter); }},
            {QStringLiteral("FrmStolikKontrol"), [] { return shown(FrmStolikKontrol); }},
            {QStringLiteral("FrmParametry"), [this] { return shown(own(new TFrmParametry)); }},
            {QStringLiteral("FrmPomiar"),
             [this] {
                 auto *d = own(new TFrmPomiar);
                 d->Graph = m_chart.get();
                 d->SeriesName = QStringLiteral("Pomiar 1");
                 // As it stands during a run, with its longest status.
                 d->SetStage(QStringLiteral("Pomiar"));
                 d->SetStatus(QStringLiteral("Powrót stolika do pozycji 0° ..."));
                 return shown(d);
             }},
            {QStringLiteral("FrmPrint"), [this] { return shown(printDialog()); }},
            {QStringLiteral("FrmPrint-one-document"),
             [this] {
                 TFrmPrint *d = printDialog();
                 d->MakeSimple();
                 return shown(d);
             }},
            {QStringLiteral("FrmPodglad"), [this] { return shown(new TFrmPodglad(printDialog())); }},
            {QStringLiteral("FrmPrinting"),
             [this] {
                 auto *w = own(new TFrmPrinting);
                 // The print service's queue where the machine has no printer.
                 QString name = Printer().CurrentPrinterName();
                 if (name.isEmpty())
                     name = QStringLiteral("VornPDF");
                 w->Label1->setText(QStringLiteral("Drukowanie na %1").arg(name));
                 return shown(w);
             }},
            {QStringLiteral("portmon-LPTForm"), [this] { return shown(own(new TLPTForm)); }},
        };
    }

    // The check itself, on small windows with one fault each.
    void checkSeesEachFault_data()
    {
        // fixture selects a setup in checkSeesEachFault; fault is text that some fault line must
        // contain, and empty means no fault may be found.
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("fault");
        QTest::newRow("all fits") << 0 << QString();
        QTest::newRow("label narrower than its text") << 1 << "needs";
        QTest::newRow("label under a later control") << 2 << "covered by";
        QTest::newRow("label past its parent's edge") << 3 << "cut by the edge";
        QTest::newRow("radio button text cut") << 4 << "needs";
        QTest::newRow("group title under its control") << 5 << "title is covered";
        QTest::newRow("tabs wider than their row") << 6 << "scroll arrows";
        QTest::newRow("caption wider than the window") << 7 << "title bar";
    }
    // Each row builds a 200x120 window with a label fitted to its text at (8,8) and then adds one
    // flaw. Case 1 makes the label 3 px too narrow; case 2 adds a later line edit over its last 6
    // px; case 3 moves it 4 px past the right edge; case 5 puts the group's line edit at y 2, over
    // its title; case 6 fills 200 px with four long tabs; case 7 fixes the width under a long
    // caption.
    void checkSeesEachFault()
    {
        QFETCH(int, fixture);
        QFETCH(QString, fault);
        QWidget window;
        window.resize(200, 120);
        const QString text = QStringLiteral("Częstotliwość");
        auto *label = new QLabel(text, &window);
        label->move(8, 8);
        label->adjustSize();
        switch (fixture) {
        case 1: label->resize(label->width() - 3, label->height()); break;
        case 2: (new QLineEdit(&window))->setGeometry(label->x() + label->width() - 6, 6, 80, 24); break;
        case 3: label->move(200 - label->width() + 4, 8); break;
        case 4: (new QRadioButton(text, &window))->setGeometry(8, 40, 60, 20); break;
        case 5: {
            auto *box = new QGroupBox(text, &window);
            box->setGeometry(8, 40, 180, 70);
            (new QLineEdit(box))->setGeometry(4, 2, 170, 24);
            break;
        }
        case 6: {
            auto *tabs = new QTabWidget(&window);
            tabs->setGeometry(0, 40, 200, 80);
            for (int i = 0; i < 4; ++i)
                tabs->addTab(new QWidget, text);
            break;
        }
        case 7:
            window.setWindowTitle(text + QStringLiteral(" próbkowania wejścia"));
            window.setFixedSize(200, 120);
            break;
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList faults = faultsOf(&window);
        // On failure, every fault that was found is printed.
        QVERIFY2(fault.isEmpty() ? faults.isEmpty() : !faults.filter(fault).isEmpty(),
                 qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void cleanupTestCase()
    {
        // Owned windows go before the program ends.
        m_owned.clear();
        apptest::endProgram();
    }

    void everyTextShowsWhole_data()
    {
        QTest::addColumn<QString>("window");
        // One row per opener, named by its key.
        for (const auto &[name, opener] : m_openers)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyTextShowsWhole()
    {
        QFETCH(QString, window);
        // The opener shows the window; checkWindow then steps through every page and takes a
        // picture of each.
        QWidget *w = m_openers.at(window)();
        QVERIFY(w);
        const QStringList faults = checkWindow(w, window);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
    }
};

VORN_TEST(TestWindowFit)
#include "tst_WindowFit.moc"
