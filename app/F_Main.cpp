/*
 * Builds and runs the program's main frame: an MDI area of document windows, menus, tool bars and
 * a four-panel status bar, with actions that work on the active document. UpdateActions enables
 * and ticks the actions each time the event loop is about to wait. Documents are opened, saved and
 * exported through three file dialogs. Closing the frame first asks every modified document, in
 * activation order, before any window closes; it then writes settings and recent files, but only
 * those read at start-up. Status tips, tool tips, size-box keys and mouse moves off the charts are
 * routed through event and eventFilter.
 */
#include "app/F_Main.h"

#include "app/F_About.h"
#include "app/F_Child.h"
#include "app/F_Opcje.h"
#include "app/F_Serie.h"
#include "app/F_Splash.h"
#include "app/U_Application.h"
#include "base/FileNames.h"
#include "base/OleDate.h"
#include "chart/PolarGraph.h"
#include "document/U_Rejestry.h"
#include "document/U_VrkPlik.h"
#include "measurement/F_Parametry.h"
#include "measurement/F_StolikKontrol.h"
#include "measurement/MeasurementRun.h"
#include "widgets/U_VrkUtils.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/settings/SettingsStore.h"
#include "printing/F_Print.h"
#include "signal/F_Generator.h"
#include "signal/F_Meter.h"
#include "widgets/MRUManager.h"
#include "widgets/ToolWindows.h"
#include "widgets/VornMessages.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

// The frame's global pointer. The destructor clears it if it still points here.
TFrmMain *FrmMain = nullptr;

namespace {

// Name of the property that holds an action's hint as given to makeAction; the tool-tip filter
// reads it back.
const char HintProperty[] = "vornHint";
const QString DocFilter = QStringLiteral("*.Vrk (Ch-ki Kierunkowości) (*.Vrk)");

// Hints read "short|long": the text before "|" is the tool tip, the text after it the status text.
// "Nowy|Tworzy nowy dokument" gives "Nowy" and "Tworzy nowy dokument". "|text" gives an empty tool
// tip, and a hint without "|" serves as both.
QString shortHint(const QString &hint)
{
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString longHint(const QString &hint)
{
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

// The extension of the name part replaced, or added when it has none.
QString changeFileExt(const QString &path, const QString &ext)
{
    // A dot counts only when it comes after the last slash. With ".emf", "a.b/c" becomes
    // "a.b/c.emf" and "a/c.x" becomes "a/c.emf".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? path.left(dot) : path) + ext;
}

// The export's choice of filter decides the format and the extension.
bool exportsEnhanced(const QFileDialog &dialog)
{
    // The position of the chosen filter decides. Anything but the second filter (wmf), including
    // not found (-1), means emf.
    return dialog.nameFilters().indexOf(dialog.selectedNameFilter()) != 1;
}

QString exportTarget(const QFileDialog &dialog)
{
    // Empty when nothing was chosen. Otherwise the extension is made to match the filter:
    // "plot.png" with the wmf filter becomes "plot.wmf".
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty())
        return chosen;
    return changeFileExt(chosen, exportsEnhanced(dialog) ? QStringLiteral(".emf") : QStringLiteral(".wmf"));
}

// Asks before overwriting the file the export writes, which is not always
// the one the dialog itself would ask about (its default extension).
class TMetafileDialog : public QFileDialog {
public:
    explicit TMetafileDialog(QWidget *parent) : QFileDialog(parent)
    {
        // A native dialog would not pass through the accept below. The dialog's own overwrite
        // question is turned off because it would check the name before the extension is changed.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setNameFilters({QStringLiteral("*.emf (*.emf)"), QStringLiteral("*.wmf (*.wmf)")});
        setDefaultSuffix(QStringLiteral("emf"));
    }

    void accept() override
    {
        const QString chosen = selectedFiles().value(0);
        const QFileInfo target(exportTarget(*this));
        // A folder typed in is entered by the dialog itself.
        if (!chosen.isEmpty() && !QFileInfo(chosen).isDir() && target.exists()) {
            const QString question =
                QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                    .arg(target.fileName());
            // Any answer but Yes, including closing the box, keeps the file dialog open.
            if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();
    }
};

// The name field's completion list closes with its dialog. The dialog keeps
// completing a name typed into a folder it was still reading, and would
// otherwise show the list once the folder is read, after the dialog closed.
class CompletionCloser : public QObject {
public:
    // Parented to the dialog, so it is deleted with it. It filters the dialog and each completer
    // popup found at construction.
    explicit CompletionCloser(QFileDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        dialog->installEventFilter(this);
        for (QCompleter *c : dialog->findChildren<QCompleter *>())
            if (c->popup())
                c->popup()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // When the dialog hides, every popup is hidden. A popup shown while the dialog is hidden
        // is hidden on the next turn of the loop, after its show has finished.
        if (watched == m_dialog && event->type() == QEvent::Hide) {
            hideAll();
        } else if (event->type() == QEvent::Show && !m_dialog->isVisible()) {
            QMetaObject::invokeMethod(this, &CompletionCloser::hideAll, Qt::QueuedConnection);
        }
        // Events are never consumed here.
        return false;
    }

private:
    // Visibility is tested again, since the dialog may be open again by the time the queued call
    // runs.
    void hideAll()
    {
        for (QCompleter *c : m_dialog->findChildren<QCompleter *>())
            if (c->popup() && !m_dialog->isVisible())
                c->popup()->hide();
    }
    QFileDialog *m_dialog;
};

// The object is owned by the dialog through its parent, so the pointer need not be kept.
void CloseCompletionsWithDialog(QFileDialog *dialog) { new CompletionCloser(dialog); }

// The desktop theme's picture of the action, or ours where the theme has
// none (and when there is no theme at all).
QIcon themeIcon(const QString &name)
{
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/app/icons/%1.svg").arg(name)));
}

// Both helpers accept a null pointer, for tool windows that do not exist yet.
bool visible(const QWidget *w) { return w && w->isVisible(); }

void toggle(QWidget *w)
{
    if (w)
        w->setVisible(!w->isVisible());
}

} // namespace

// ------------------------------------------------------------ construction

TFrmMain::TFrmMain(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vorn"));
    setWindowIcon(QIcon(QStringLiteral(":/app/vorn.svg")));
    setMinimumSize(550, 375);

    MdiArea = new QMdiArea(this);
    MdiArea->setBackground(ToQColor(clBtnShadow));
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(MdiArea);
    SetToolWindowOwner(this, MdiArea->viewport());
    // On each activation, the new document pulls the size box and the series editor to itself; a
    // closing window is skipped. w is null when no window is active, and the title is updated in
    // that case too.
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
        if (auto *child = qobject_cast<TFrmChild *>(w); child && !child->Closing())
            child->UpdateTools();
        UpdateTitle();
    });

    QStatusBar *bar = statusBar();
    bar->setSizeGripEnabled(true);
    // Panel 0 shows hints (left), panel 1 the table angle and panel 2 the cursor readout (both
    // right-aligned), and panel 3 is centred and has no frame.
    const int widths[4] = {300, 100, 100, 50};
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(bar);
        panel->setFixedWidth(widths[i]);
        panel->setAlignment((i == 1 || i == 2 ? Qt::AlignRight : i == 3 ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignVCenter);
        if (i < 3)
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addWidget(panel);
        StatusPanels[i] = panel;
    }

    // Created before the menus, and handed the Plik menu once the menus exist.
    MRUManager1 = new TMRUManager(this);
    createActions();
    createMenus();
    createBars();
    MRUManager1->SetRecentMenu(Plik1);
    // Only the file name is used from the click.
    MRUManager1->OnClick = [this](QObject *, const QString &name, const QString &, long) {
        MRUManager1Click(name);
    };

    // Non-native dialogs, so that CloseCompletionsWithDialog finds their completers among their
    // children.
    OpenDlg = new QFileDialog(this);
    OpenDlg->setOption(QFileDialog::DontUseNativeDialog);
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg->setFileMode(QFileDialog::ExistingFile);
    OpenDlg->setNameFilter(DocFilter);
    OpenDlg->setDefaultSuffix(QStringLiteral("Vrk"));
    SaveDlg = new QFileDialog(this);
    SaveDlg->setOption(QFileDialog::DontUseNativeDialog);
    SaveDlg->setAcceptMode(QFileDialog::AcceptSave);
    SaveDlg->setFileMode(QFileDialog::AnyFile);
    SaveDlg->setNameFilter(DocFilter);
    SaveDlg->setDefaultSuffix(QStringLiteral("Vrk"));
    svdlgMeta = new TMetafileDialog(this);
    for (QFileDialog *d : {OpenDlg, SaveDlg, svdlgMeta})
        CloseCompletionsWithDialog(d);

    // Clearing the cursor readout when the mouse leaves the charts.
    for (QWidget *w : {static_cast<QWidget *>(MdiArea->viewport()), static_cast<QWidget *>(bar),
                       static_cast<QWidget *>(ToolBar1)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }

    FormCreate();

    // UpdateActions runs each time the loop is about to wait, so the actions follow the program's
    // state without each change having to announce itself. It also runs once here, for the first
    // state.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFrmMain::UpdateActions);
    UpdateActions();
}

TFrmMain::~TFrmMain()
{
    // Children still signal while the base classes tear them down (the size
    // box on losing focus); nothing may reach this window's handlers then.
    m_tornDown = true;
    // The dispatcher, the size box and the MDI area are cut off before anything is deleted, so
    // UpdateActions, the size-box filter and activation handling cannot run on a half-destroyed
    // frame.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->disconnect(this);
    cbSize->disconnect(this);
    cbSize->removeEventFilter(this);
    cbSize->lineEdit()->removeEventFilter(this);
    MdiArea->disconnect(this);
    // Document windows go first: they reach back to this window.
    for (QMdiSubWindow *w : MdiArea->subWindowList())
        delete w;
    if (FrmMain == this)
        FrmMain = nullptr;
}

// Every action takes its tool tip and status text from the hint. A shortcut works
// application-wide, except Alt+F4, which keeps the default window context.
QAction *TFrmMain::makeAction(const QString &caption, const QString &hint, const QKeySequence &key)
{
    auto *a = new QAction(caption, this);
    a->setProperty(HintProperty, hint);
    a->setToolTip(shortHint(hint));
    a->setStatusTip(longHint(hint));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        // Also while a tool window has the focus; Alt+F4 there closes that
        // window, not the program.
        if (key != QKeySequence(Qt::ALT | Qt::Key_F4))
            a->setShortcutContext(Qt::ApplicationShortcut);
    }
    return a;
}

void TFrmMain::createActions()
{
    acNowy = makeAction(QStringLiteral("&Nowy"), QStringLiteral("Nowy|Tworzy nowy dokument"),
                        QKeySequence(Qt::CTRL | Qt::Key_N));
    acNowy->setIcon(themeIcon(QStringLiteral("document-new")));
    connect(acNowy, &QAction::triggered, this, &TFrmMain::acNowyExecute);

    acOtworz = makeAction(QStringLiteral("&Otworz"), QStringLiteral("Otwórz|Otwiera istniejący dokument"),
                          QKeySequence(Qt::CTRL | Qt::Key_O));
    acOtworz->setIcon(themeIcon(QStringLiteral("document-open")));
    connect(acOtworz, &QAction::triggered, this, &TFrmMain::acOtworzExecute);

    acZapisz = makeAction(QStringLiteral("&Zapisz"), QStringLiteral("Zapisz|Zapisuje aktywny dokument"),
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    acZapisz->setIcon(themeIcon(QStringLiteral("document-save")));
    // A failed write is shown here: on its way to the default handler the
    // error would pass through Qt's own menu and action code, which does
    // not expect it.
    const auto savingActive = [this](bool (TFrmMain::*save)(TFrmChild *)) {
        // Turns a save method into a slot that runs it on the active document. Its bool result is
        // dropped, since a cancelled save needs no reply here.
        return [this, save] {
            if (TFrmChild *c = ActiveChild()) {
                try {
                    (this->*save)(c);
                } catch (...) {
                    ShowCurrentException(this);
                }
            }
        };
    };
    connect(acZapisz, &QAction::triggered, this, savingActive(&TFrmMain::SaveDocument));

    acZapiszJako = makeAction(QStringLiteral("Zapisz &jako..."),
                              QStringLiteral("|Zapisuje aktywny dokument z nową nazwą"));
    acZapiszJako->setIcon(themeIcon(QStringLiteral("document-save-as")));
    connect(acZapiszJako, &QAction::triggered, this, savingActive(&TFrmMain::SaveDocumentAs));

    acDrukujExtra = makeAction(QStringLiteral("&Drukuj"),
                               QStringLiteral("|Drukuje wiącej otwartych dokumentów na jednej stronie"));
    acDrukujExtra->setIcon(themeIcon(QStringLiteral("document-print")));
    // Collects every open document, in creation order, for one printout.
    connect(acDrukujExtra, &QAction::triggered, this, [this] {
        QList<TPrintSource> documents;
        for (TFrmChild *c : DocumentWindows())
            documents.append(TPrintSource{c->Caption(), c->Graph});
        PrintDocuments(documents);
    });

    acZamknij = makeAction(QStringLiteral("Za&mknij"), QStringLiteral("|Zamyka aktywny dokument"));
    acZamknij->setIcon(themeIcon(QStringLiteral("window-close")));
    connect(acZamknij, &QAction::triggered, this, [this] {
        // Closing goes through TFrmChild::closeEvent, which asks about unsaved changes.
        if (TFrmChild *c = ActiveChild())
            c->close();
    });

    acZamknijWszy = makeAction(QStringLiteral("Zamknij &wszystko"), QStringLiteral("|Zamyka wszystkie okna"));
    connect(acZamknijWszy, &QAction::triggered, this, [this] { CloseAllDocuments(); });

    acZakoncz = makeAction(QStringLiteral("Za&koncz"), QStringLiteral("|Kończy działanie programu"),
                           QKeySequence(Qt::ALT | Qt::Key_F4));
    acZakoncz->setIcon(themeIcon(QStringLiteral("application-exit")));
    // Closing the frame runs FormClose.
    connect(acZakoncz, &QAction::triggered, this, &QWidget::close);

    acDodaj = makeAction(QStringLiteral("&Dodaj"), QStringLiteral("|Dodaje nowy pomiar do aktywnego dokumentu"));
    acDodaj->setIcon(themeIcon(QStringLiteral("list-add")));
    connect(acDodaj, &QAction::triggered, this, &TFrmMain::acDodajExecute);

    acZapiszWykres = makeAction(QStringLiteral("&Eksportuj"),
                                QStringLiteral("|Eksportuje aktywny dokument do pliku graficznego"));
    acZapiszWykres->setIcon(themeIcon(QStringLiteral("document-export")));
    connect(acZapiszWykres, &QAction::triggered, this, [this] {
        if (TFrmChild *c = ActiveChild())
            ExportDocument(c);
    });

    acDrukuj = makeAction(QStringLiteral("&Drukuj"), QStringLiteral("|Drukuje aktywny dokument"),
                          QKeySequence(Qt::CTRL | Qt::Key_P));
    acDrukuj->setIcon(themeIcon(QStringLiteral("document-print")));
    connect(acDrukuj, &QAction::triggered, this, [this] {
        if (TFrmChild *c = ActiveChild())
            PrintDocument(TPrintSource{c->Caption(), c->Graph});
    });

    acSerie = makeAction(QStringLiteral("Edytor &serii"),
                         QStringLiteral("Edytor serii|Pokazuje/ukrywa menadżera serii"));
    acSerie->setCheckable(true);
    acSerie->setIcon(QIcon(QStringLiteral(":/app/icons/series-editor.svg"))); // no theme name fits
    // toggle does nothing while the window does not exist.
    connect(acSerie, &QAction::triggered, this, [] { toggle(FrmSerie); });

    acUstawienia = makeAction(QStringLiteral("&Ustawienia"), QStringLiteral("|Zmienia ustawienia wykresu"));
    acUstawienia->setIcon(themeIcon(QStringLiteral("document-properties")));
    connect(acUstawienia, &QAction::triggered, this, [this] {
        if (TFrmChild *c = ActiveChild())
            c->Graph->ShowSettings();
    });

    acOdswiez = makeAction(QStringLiteral("&Odswiez"), QStringLiteral("|Odświeża zawartość dokumentu"));
    acOdswiez->setIcon(themeIcon(QStringLiteral("view-refresh")));
    connect(acOdswiez, &QAction::triggered, this, [this] {
        if (TFrmChild *c = ActiveChild())
            c->Graph->Redraw();
    });

    acGenerator = makeAction(QStringLiteral("&Generator"), QStringLiteral("Generator|Pokazuje/ukrywa generator"),
                             QKeySequence(Qt::CTRL | Qt::Key_G));
    acGenerator->setCheckable(true);
    acGenerator->setIcon(themeIcon(QStringLiteral("media-playback-start")));
    connect(acGenerator, &QAction::triggered, this, [] { toggle(FrmGenerator); });

    acStolikKontrol = makeAction(QStringLiteral("&Kontroler stolika"),
                                 QStringLiteral("Kontrola stolika|Pokazuje/ukrywa panel kontrolny stolika"),
                                 QKeySequence(Qt::CTRL | Qt::Key_K));
    acStolikKontrol->setCheckable(true);
    acStolikKontrol->setIcon(themeIcon(QStringLiteral("object-rotate-right")));
    connect(acStolikKontrol, &QAction::triggered, this, [this] {
        // Without the port, the turntable window stays hidden, even when its shortcut is pressed.
        if (PortAvailable)
            toggle(FrmStolikKontrol);
    });

    acdBMeter = makeAction(QStringLiteral("&Wskaźnik wysterowania"),
                           QStringLiteral("Wskaźnik wysterowania|Pokazuje/ukrywa wskaźnik wysterowania"),
                           QKeySequence(Qt::CTRL | Qt::Key_M));
    acdBMeter->setCheckable(true);
    acdBMeter->setIcon(themeIcon(QStringLiteral("audio-input-microphone")));
    connect(acdBMeter, &QAction::triggered, this, [] { toggle(FrmMeter); });

    acUstawieniaG = makeAction(QStringLiteral("&Opcje"), QStringLiteral("Opcje|Zmienia opcje programu"));
    acUstawieniaG->setIcon(themeIcon(QStringLiteral("preferences-system")));
    connect(acUstawieniaG, &QAction::triggered, this, &TFrmMain::acUstawieniaGExecute);

    acKaskada = makeAction(QStringLiteral("&Kaskada"), QStringLiteral("|Rozmieszca okna kaskadowo"));
    connect(acKaskada, &QAction::triggered, this, &TFrmMain::CascadeDocuments);
    acPion = makeAction(QStringLiteral("&Sąsiadująco w pionie"),
                        QStringLiteral("|Rozmieszca okna sąsiadująco w pionie"));
    connect(acPion, &QAction::triggered, this, [this] { TileDocuments(Qt::Vertical); });
    acPoziom = makeAction(QStringLiteral("Sąsiadująco w &poziomie"),
                          QStringLiteral("|Rozmieszca okna sąsiadująco w poziomie"));
    connect(acPoziom, &QAction::triggered, this, [this] { TileDocuments(Qt::Horizontal); });

    // An empty hint: no tool tip and no status text.
    acPomoc = makeAction(QStringLiteral("&Dokumentacja"), QString());
    acPomoc->setIcon(themeIcon(QStringLiteral("help-contents")));
    connect(acPomoc, &QAction::triggered, this, &TFrmMain::acPomocExecute);
    acAbout = makeAction(QStringLiteral("&O programie..."), QStringLiteral("|Pokazuje informacje o programie"));
    acAbout->setIcon(themeIcon(QStringLiteral("help-about")));
    connect(acAbout, &QAction::triggered, this, &TFrmMain::acAboutExecute);
}

void TFrmMain::createMenus()
{
    QMenuBar *bar = menuBar();
    Plik1 = bar->addMenu(QStringLiteral("&Plik"));
    Plik1->addActions({acNowy, acOtworz, acZapisz, acZapiszJako, acDrukujExtra, acZamknij, acZamknijWszy});
    Plik1->addSeparator();
    Plik1->addAction(acZakoncz);

    Pomiar1 = bar->addMenu(QStringLiteral("Po&miar"));
    Pomiar1->addAction(acDodaj);

    Wykres1 = bar->addMenu(QStringLiteral("&Wykres"));
    Wykres1->addActions({acZapiszWykres, acDrukuj});
    Wykres1->addSeparator();
    Wykres1->addActions({acSerie, acUstawienia});

    Narzedzia1 = bar->addMenu(QStringLiteral("&Narzędzia"));
    Narzedzia1->addAction(acGenerator);
    // The menu entry reads differently from the action.
    QAction *table = Narzedzia1->addAction(QStringLiteral("&Kontrola stolika"));
    table->setCheckable(true);
    table->setIcon(acStolikKontrol->icon());
    table->setIconVisibleInMenu(false);
    table->setShortcut(acStolikKontrol->shortcut());
    table->setShortcutContext(Qt::WidgetShortcut); // the action holds the key
    table->setStatusTip(acStolikKontrol->statusTip());
    table->setObjectName(QStringLiteral("KontrolaStolika1"));
    // The menu entry forwards to the action and copies its enabled and checked state whenever the
    // action changes.
    connect(table, &QAction::triggered, acStolikKontrol, &QAction::trigger);
    connect(acStolikKontrol, &QAction::changed, table, [this, table] {
        table->setEnabled(acStolikKontrol->isEnabled());
        table->setChecked(acStolikKontrol->isChecked());
    });
    addAction(acStolikKontrol); // keeps its key active without a menu entry
    // A ticked entry with a picture shows only a faint frame around it: the
    // tool windows' entries show their check marks instead.
    for (QAction *a : {acSerie, acGenerator, acdBMeter})
        a->setIconVisibleInMenu(false);
    Narzedzia1->addAction(acdBMeter);
    Narzedzia1->addSeparator();
    Narzedzia1->addAction(acUstawieniaG);

    Okno1 = bar->addMenu(QStringLiteral("&Okno"));
    // Rebuilt each time the menu opens, so the list matches the documents open at that moment.
    connect(Okno1, &QMenu::aboutToShow, this, &TFrmMain::FillWindowMenu);
    FillWindowMenu();

    Pomoc1 = bar->addMenu(QStringLiteral("&Pomoc"));
    Pomoc1->addAction(acPomoc);
    Pomoc1->addSeparator();
    Pomoc1->addAction(acAbout);
}

// The first nine documents get the accelerators &1 to &9. Each "&" in a caption is doubled so it
// shows as written. The active document is ticked.
void TFrmMain::FillWindowMenu()
{
    Okno1->clear();
    Okno1->addActions({acKaskada, acPion, acPoziom});
    const QList<TFrmChild *> docs = DocumentWindows();
    if (docs.isEmpty())
        return;
    Okno1->addSeparator();
    TFrmChild *active = ActiveChild();
    for (int i = 0; i < docs.size(); ++i) {
        TFrmChild *child = docs.at(i);
        QString caption = child->Caption();
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *a = Okno1->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(caption) : caption);
        a->setCheckable(true);
        a->setChecked(child == active);
        // The document may have closed before the entry is chosen; it is activated only if it is
        // still open.
        connect(a, &QAction::triggered, this, [this, child] {
            if (DocumentWindows().contains(child))
                MdiArea->setActiveSubWindow(child);
        });
    }
}

void TFrmMain::createBars()
{
    ToolBar1 = addToolBar(QStringLiteral("Plik"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(21, 21));
    ToolBar1->addActions({acNowy, acOtworz, acZapisz});
    ToolBar1->addSeparator();
    ToolBar1->addActions({acDrukuj, acSerie});

    ToolBar2 = addToolBar(QStringLiteral("Narzędzia"));
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setIconSize(QSize(21, 21));
    ToolBar2->addActions({acGenerator, acStolikKontrol, acdBMeter});
    ToolBar2->addSeparator();
    ToolBar2->addAction(acUstawieniaG);

    Panel2 = addToolBar(QStringLiteral("Rozmiar"));
    Panel2->setObjectName(QStringLiteral("Panel2"));
    lblSize = new QLabel(QStringLiteral("&Rozmiar"), Panel2);
    lblSize->setContentsMargins(4, 0, 4, 0);
    cbSize = new QComboBox(Panel2);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    cbSize->setEditable(true);
    cbSize->setInsertPolicy(QComboBox::NoInsert);
    cbSize->addItems({QStringLiteral("200"), QStringLiteral("175"), QStringLiteral("150"), QStringLiteral("125"),
                      QStringLiteral("100"), QStringLiteral("75"), QStringLiteral("50")});
    // Shows 100 until a document pulls its own size into the box in UpdateTools.
    cbSize->setEditText(QStringLiteral("100"));
    cbSize->setToolTip(QStringLiteral("Rozmiar "));
    cbSize->setStatusTip(QStringLiteral(" Ustala rozmiar dokumentu"));
    cbSize->setFocusPolicy(Qt::ClickFocus);
    cbSize->setMinimumContentsLength(4);
    lblSize->setBuddy(cbSize);
    Panel2->addWidget(lblSize);
    Panel2->addWidget(cbSize);
    // activated comes from a choice in the list, and from Qt when the box loses focus (see
    // eventFilter). Enter is handled separately.
    connect(cbSize, &QComboBox::activated, this, &TFrmMain::cbSizeClick);
    // Keys and focus reach the box itself, which hands them to its edit.
    cbSize->installEventFilter(this);
    cbSize->lineEdit()->installEventFilter(this);

    ToolBar4 = new QToolBar(QStringLiteral("Pomiar"), this);
    ToolBar4->setObjectName(QStringLiteral("ToolBar4"));
    ToolBar4->setIconSize(QSize(21, 21));
    ToolBar4->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar4->addActions({acDodaj, acOdswiez});
    addToolBar(Qt::LeftToolBarArea, ToolBar4);
    // At this point the buttons are those of acDodaj and acOdswiez, and each gets the same minimum
    // size.
    for (QToolButton *b : ToolBar4->findChildren<QToolButton *>())
        b->setMinimumSize(53, 41);

    // An action whose hint has no tool tip shows none: Qt would show its
    // caption, and QAction::toolTip() gives the caption too, so the hint
    // as stored decides.
    for (QToolBar *tb : {ToolBar1, ToolBar2, ToolBar4})
        for (QToolButton *b : tb->findChildren<QToolButton *>())
            b->installEventFilter(this);
}

// ---------------------------------------------------------------- start-up

void TFrmMain::FormCreate()
{
    // Each flag is set only after its step has succeeded. An exception skips the rest and leaves
    // m_settingsRead or m_recentLoaded false, so FormClose does not write them; dropped files and
    // hints also stay off.
    try {
        RegisterFileType();
        ReadSettings();
        m_settingsRead = true;
        LoadRecentFiles();
        m_recentLoaded = true;
        PortAvailable = false;
        m_acceptFiles = true;
        setAcceptDrops(true);
        m_hintsRouted = true;
    } catch (...) {
        // The window exists all the same; the remaining steps are skipped.
        ShowCurrentException(this);
    }
}

// Starts with one new document when none is open.
void TFrmMain::FormShow()
{
    if (!ActiveChild())
        acNowy->trigger();
}

// The splash is tested again after the Delay, in case it was removed meanwhile.
void TFrmMain::RemoveSplash()
{
    if (!FrmSplash)
        return;
    Delay(500);
    if (FrmSplash) {
        FrmSplash->hide();
        delete FrmSplash;
        FrmSplash = nullptr;
    }
}

void TFrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt's MDI area writes the frame's caption itself, from the document's
    // caption of the moment it was maximised; ours is put back.
    if (event->type() == QEvent::WindowTitleChange)
        UpdateTitle();
}

// The frame's caption is "Vorn - [name]" only while the active document is maximised and has a
// caption; otherwise it is "Vorn". It is written only when it differs, since the resulting change
// event calls back here.
void TFrmMain::UpdateTitle()
{
    if (m_tornDown || !MdiArea)
        return;
    const TFrmChild *c = ActiveChild();
    const QString title = c && c->isMaximized() && !c->Caption().isEmpty()
                              ? QStringLiteral("Vorn - [%1]").arg(c->Caption())
                              : QStringLiteral("Vorn");
    if (windowTitle() != title)
        setWindowTitle(title);
}

void TFrmMain::OpenCommandLineFiles(const QStringList &Files)
{
    for (const QString &f : Files)
        OpenDocument(f);
}

// --------------------------------------------------------------- shut-down

void TFrmMain::closeEvent(QCloseEvent *event) { FormClose(event); }

// Tool windows are told to stop on every request. The close itself is started only when no close
// is pending or done.
void TFrmMain::CloseRequestedBySystem()
{
    BroadcastToForms(WM_STOPREQUEST, 0, 0);
    if (m_closeRequested || m_closed)
        return;
    m_closeRequested = true;
    CloseWhenNoModalWindow();
}

// Tries again every 200 ms until no modal dialog or popup is open.
void TFrmMain::CloseWhenNoModalWindow()
{
    // A close under an open dialog would run the save questions inside it.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(200, this, &TFrmMain::CloseWhenNoModalWindow);
        return;
    }
    // Cleared before close, so a close the user cancels still allows a later request.
    m_closeRequested = false;
    close();
}

// The steps run in a fixed order: questions, the stop request, closing the documents, settings and
// recent files, the turntable notice, and finally Closed.
void TFrmMain::FormClose(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // Every question first: after "Anuluj" the program runs on as it was,
    // a turntable wait included.
    if (!QuerySaveAll()) {
        event->ignore();
        return;
    }
    // Tool windows are told to stop only once every answer allows the program to close.
    BroadcastToForms(WM_STOPREQUEST, 0, 0);
    // CloseAllDocuments asks again, but each "Nie" is remembered and each saved document is no
    // longer modified, so no question repeats.
    if (!CloseAllDocuments()) {
        event->ignore();
        return;
    }
    try {
        // What was never read is not written: a start that stopped early
        // would otherwise put built-in defaults over the user's settings.
        if (m_settingsRead)
            WriteSettings();
        if (m_recentLoaded)
            SaveRecentFiles();
    } catch (...) {
        // Shown, and the window stays open with its documents closed.
        ShowCurrentException(this);
        event->ignore();
        return;
    }
    if (PortAvailable) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                        QStringLiteral("Przed zakończeniem pracy należy wyłączyć stolik,\r\n"
                                       "aby przywrócić poprzedni stan portu LPT.\r\n"
                                       "\r\n"
                                       "Gdy będziesz gotowy wciśnij OK.  "),
                        QMessageBox::Ok, this);
        box.exec();
    }
    // Marked closed, so a later close event is accepted at once.
    m_closed = true;
    event->accept();
    emit Closed();
}

// The questions go to the active document first, then through the activation history, newest
// first, then to any document left, in creation order. Duplicates and closing windows are skipped.
// QPointer turns null for a window deleted while a question is open.
bool TFrmMain::QuerySaveAll()
{
    // The order they close in: the active one, then back through the order
    // they were activated in.
    QList<QPointer<TFrmChild>> order;
    const auto add = [&order](TFrmChild *c) {
        if (c && !c->Closing() && !order.contains(c))
            order << c;
    };
    add(ActiveChild());
    const QList<QMdiSubWindow *> history = MdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        add(qobject_cast<TFrmChild *>(*it));
    for (TFrmChild *c : DocumentWindows())
        add(c);
    for (const QPointer<TFrmChild> &c : order) {
        if (c && !c->QuerySave()) {
            // Nothing closes: a "Nie" given so far is asked again next time.
            for (const QPointer<TFrmChild> &d : order)
                if (d)
                    d->ForgetSaveAnswer();
            return false;
        }
    }
    return true;
}

// Closes the active document, one at a time. processEvents lets the close run. A window that is
// not Closing afterwards refused, and the remaining ones stay open.
bool TFrmMain::CloseAllDocuments()
{
    if (!QuerySaveAll())
        return false;
    while (TFrmChild *child = ActiveChild()) {
        child->close();
        QCoreApplication::processEvents();
        if (!child->Closing())
            return false;
        // The closed window is destroyed before the next one is asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// -------------------------------------------------------------- documents

QList<TFrmChild *> TFrmMain::DocumentWindows() const
{
    // In creation order, leaving out windows already closing.
    QList<TFrmChild *> docs;
    for (QMdiSubWindow *w : MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto *child = qobject_cast<TFrmChild *>(w); child && !child->Closing())
            docs << child;
    return docs;
}

TFrmChild *TFrmMain::ActiveChild() const
{
    auto *current = qobject_cast<TFrmChild *>(MdiArea->currentSubWindow());
    if (current && !current->Closing())
        return current;
    // While the frame is hidden or not the active window Qt may have no
    // current one; the document activated last is the one worked on.
    const QList<QMdiSubWindow *> history = MdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        if (auto *child = qobject_cast<TFrmChild *>(*it); child && !child->Closing())
            return child;
    return nullptr;
}

// The file's name is placed under TempDir, the working folder, until a first Save As moves it.
void TFrmMain::NewDocument(const QString &Name)
{
    auto *child = new TFrmChild(this, TempDir + QLatin1Char('/') + Name);
    MdiArea->setActiveSubWindow(child);
    child->SetCaption(Name);
    child->Graph->SetTitle(Name);
    child->UpdateTools();
}

void TFrmMain::acNowyExecute()
{
    // Named after the count of open documents plus one: with two open, the new one is Seria_3.
    NewDocument(QStringLiteral("Seria_%1").arg(DocumentWindows().size() + 1));
    // Cleared afterwards, whatever the caption and title set in NewDocument reported.
    if (TFrmChild *c = ActiveChild())
        c->SetModified(false);
}

// A rejected file shows the reason IsValidDocFile gives. The caption of an opened document is its
// full path.
bool TFrmMain::OpenDocument(const QString &FileName)
{
    QString why;
    if (!IsValidDocFile(FileName, &why)) {
        ShowErrorBox(why, this);
        return false;
    }
    TFrmChild *child = nullptr;
    try {
        child = new TFrmChild(this, FileName);
        // Marked not new before Load, so a later Save writes back to this file instead of asking
        // for a name.
        child->File()->IsNew = false;
        child->File()->Load();
    } catch (...) {
        // No half-read document is left behind.
        delete child;
        ShowCurrentException(this);
        return false;
    }
    MdiArea->setActiveSubWindow(child);
    child->SetCaption(child->File()->Dir + child->File()->FileName);
    child->Graph->SetTitle(child->File()->Title());
    child->UpdateTools();
    child->SetModified(false);
    return true;
}

void TFrmMain::acOtworzExecute()
{
    if (OpenDlg->exec() != QDialog::Accepted)
        return;
    const QString name = OpenDlg->selectedFiles().value(0);
    // Added to the recent list only when it opened.
    if (!name.isEmpty() && OpenDocument(name))
        MRUManager1->Add(name, 0);
}

void TFrmMain::MRUManager1Click(const QString &RecentName) { OpenDocument(RecentName); }

// TextsNotStored lists the chart's texts that the file cannot hold in full. If there are any, the
// user decides whether to save anyway.
bool TFrmMain::ConfirmStoredTexts(TFrmChild *Child)
{
    const QStringList lost = TextsNotStored(Child->Graph);
    if (lost.isEmpty())
        return true;
    return AskTakNie(QStringLiteral("Plik dokumentu zapisuje teksty w kodowaniu Windows-1250, "
                                    "które nie ma tych znaków, albo nie mieści tych tekstów w całości:\n\n%1\n\n"
                                    "Zapisać dokument ze znakiem „?” w miejscu brakujących znaków "
                                    "i z tekstami skróconymi?\n"
                                    "Nie – dokument nie zostanie zapisany, a teksty można zmienić.")
                         .arg(lost.join(QLatin1Char('\n'))),
                     Child);
}

// A document never saved goes to Save As. False means nothing was written. Exceptions from Save
// pass on to the caller.
bool TFrmMain::SaveDocument(TFrmChild *Child)
{
    TVrkFile *file = Child->File();
    if (file->IsNew)
        return SaveDocumentAs(Child);
    if (!ConfirmStoredTexts(Child))
        return false;
    file->SetTitle(Child->Graph->Title());
    file->Save();
    Child->SetModified(false);
    Child->SetCaption(file->Dir + file->FileName);
    return true;
}

bool TFrmMain::SaveDocumentAs(TFrmChild *Child)
{
    if (!ConfirmStoredTexts(Child))
        return false;
    TVrkFile *file = Child->File();
    // A new document's folder is the working folder, the program's own
    // (hidden, a cache): its first save is proposed among the user's documents.
    QString dir = file->Dir;
    if (file->IsNew) {
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            dir = HomeFolder();
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
    }
    if (!dir.isEmpty())
        SaveDlg->setDirectory(dir);
    // The proposed name is the file's current name, in the chosen folder.
    SaveDlg->selectFile(dir + file->FileName);
    if (SaveDlg->exec() != QDialog::Accepted)
        return false;
    const QString chosen = SaveDlg->selectedFiles().value(0);
    if (chosen.isEmpty())
        return false;
    const QFileInfo info(chosen);
    // The file object writes under its own name; until that write has
    // succeeded the document keeps its old name and what its file said.
    const QString oldDir = file->Dir;
    const QString oldName = file->FileName;
    const QString oldComment = file->Comment();
    const TDateTime oldDate = file->SaveDate();
    // Dir always ends with "/", so Dir + FileName is the full path used as the caption.
    file->FileName = info.fileName();
    file->Dir = info.absolutePath();
    if (!file->Dir.endsWith(QLatin1Char('/')))
        file->Dir += QLatin1Char('/');
    file->SetComment(QStringLiteral("Nieznany"));
    file->SetTitle(Child->Graph->Title());
    file->SetSaveDate(NowAsOleDate());
    try {
        file->Save();
    } catch (...) {
        file->Dir = oldDir;
        file->FileName = oldName;
        file->SetComment(oldComment);
        file->SetSaveDate(oldDate);
        // The old fields are restored, then the error goes on to the caller, which shows it. The
        // title is not restored, since it is the chart's own.
        throw;
    }
    Child->SetModified(false);
    Child->SetCaption(file->Dir + file->FileName);
    // Cleared only after a successful write, so a failed first save still goes to Save As next
    // time.
    file->IsNew = false;
    return true;
}

// Proposes the document's name without its extension. The file written is exportTarget's, so its
// extension follows the chosen filter.
void TFrmMain::ExportDocument(TFrmChild *Child)
{
    svdlgMeta->selectFile(QFileInfo(Child->File()->FileName).completeBaseName());
    if (svdlgMeta->exec() != QDialog::Accepted)
        return;
    const QString target = exportTarget(*svdlgMeta);
    if (target.isEmpty())
        return;
    // exportsEnhanced is true for emf and false for wmf.
    Child->Graph->SaveAsMetafile(target, exportsEnhanced(*svdlgMeta));
}

void TFrmMain::WMDropFiles(const QStringList &Files)
{
    for (const QString &f : Files)
        OpenDocument(f);
}

void TFrmMain::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted, and only after start-up has set m_acceptFiles.
    if (m_acceptFiles && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFrmMain::dropEvent(QDropEvent *event)
{
    if (!m_acceptFiles || !event->mimeData()->hasUrls())
        return;
    // Non-local URLs are dropped. Each local file is opened in turn, and each failure is reported
    // on its own.
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    event->acceptProposedAction();
    WMDropFiles(files);
}

// ---------------------------------------------------------- recent files

void TFrmMain::LoadRecentFiles()
{
    // Recent files are kept under ProgramKey and then VersionKey, both for loading and for saving.
    SettingsStore store;
    SettingsKey version = store.root().openKey(ProgramKey).openKey(VersionKey);
    MRUManager1->LoadFromSettings(version);
    store.commit();
}

void TFrmMain::SaveRecentFiles()
{
    SettingsStore store;
    SettingsKey version = store.root().openKey(ProgramKey).openKey(VersionKey);
    MRUManager1->SaveToSettings(version);
    store.commit();
}

// ---------------------------------------------------- status bar, messages

void TFrmMain::ApplicationHint(const QString &Hint) { SetStatusText(0, longHint(Hint)); }

// Panels outside 0 to 3 are ignored.
void TFrmMain::SetStatusText(int Panel, const QString &Text)
{
    if (Panel >= 0 && Panel < 4)
        StatusPanels[Panel]->setText(Text);
}

QString TFrmMain::StatusText(int Panel) const
{
    return Panel >= 0 && Panel < 4 ? StatusPanels[Panel]->text() : QString();
}

void TFrmMain::WMTableMarker()
{
    if (!FrmStolikKontrol)
        return;
    // The turntable window has stepped it in the direction it sent the
    // table; shown only while it knows where the table is.
    SetStatusText(1, FrmStolikKontrol->TableAngleKnown ? QStringLiteral("%1°").arg(FrmStolikKontrol->TableAngle)
                                                       : QStringLiteral("Kąt: ?"));
}

// The first paint schedules the splash's removal, queued so that it runs after this paint pass.
bool TFrmMain::event(QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_painted) {
        // The frame and its document are painted together in this pass; the
        // splash waits until it is through.
        m_painted = true;
        QTimer::singleShot(0, this, &TFrmMain::RemoveSplash);
    }
    // Status tips are always consumed. Until start-up is complete they show nothing.
    if (event->type() == QEvent::StatusTip) {
        if (m_hintsRouted)
            ApplicationHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    if (event->type() == WindowMessageEvent::eventType()) {
        if (static_cast<WindowMessageEvent *>(event)->Msg == WM_TABLEMARKER) {
            WMTableMarker();
            return true;
        }
    }
    return QMainWindow::event(event);
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    const bool sizeBox = watched == cbSize || watched == cbSize->lineEdit();
    if (sizeBox && event->type() == QEvent::FocusOut) {
        // Qt "activates" a typed text that matches an item when the box
        // loses focus; only Enter and a choice from the list apply a size.
        m_leavingSizeBox = true;
        // The flag is cleared on the next turn of the loop, after Qt's focus-out activation has
        // been delivered.
        QTimer::singleShot(0, this, [this] { m_leavingSizeBox = false; });
    } else if (sizeBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is consumed, so the box does not also activate its text.
            cbSizeKeyPress();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        SetStatusText(2, QString());
    } else if (event->type() == QEvent::ToolTip) {
        // The tool tip of a button whose hint has an empty short part is swallowed. Zapisz jako is
        // one, since its hint starts with "|".
        if (auto *b = qobject_cast<QToolButton *>(watched))
            if (QAction *a = b->defaultAction(); a && shortHint(a->property(HintProperty).toString()).isEmpty())
                return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ----------------------------------------------------------- size box

void TFrmMain::cbSizeClick(int Index)
{
    // Ignores the activation Qt sends while the box is losing focus.
    if (m_leavingSizeBox)
        return;
    bool ok = false;
    // Uses the item's text, not the edit text, so a choice from the list is always one of the
    // listed percents.
    const int percent = cbSize->itemText(Index).toInt(&ok);
    if (TFrmChild *c = ActiveChild(); c && ok)
        c->SetDocumentSize(percent);
}

void TFrmMain::cbSizeKeyPress()
{
    TFrmChild *c = ActiveChild();
    if (!c)
        return;
    bool ok = false;
    // Typed sizes from 50 to 200 apply. Any other number, or text that is not a number, puts the
    // active document's size back in the box.
    const int percent = cbSize->currentText().trimmed().toInt(&ok, 10);
    if (ok && percent >= 50 && percent <= 200)
        c->SetDocumentSize(percent);
    else
        cbSize->setEditText(QString::number(c->DocumentSize()));
}

// ------------------------------------------------------------- actions

void TFrmMain::OtwartyUpdate(QAction *action, bool documents) { action->setEnabled(documents); }

void TFrmMain::UpdateActions()
{
    const bool documents = !DocumentWindows().isEmpty();
    for (QAction *a : {acZapisz, acZapiszJako, acDrukujExtra, acZamknij, acZapiszWykres, acDrukuj, acUstawienia,
                       acOdswiez})
        OtwartyUpdate(a, documents);
    cbSize->setEnabled(documents);
    lblSize->setEnabled(documents);
    // Zamknij wszystko needs an active document, not just any open one.
    acZamknijWszy->setEnabled(ActiveChild() != nullptr);
    // One run at a time: none while the turntable sweeps a range or a step.
    acDodaj->setEnabled(documents && PortAvailable && !TMeasurementRun::Active());

    // Tool windows: ticked while shown.
    acSerie->setChecked(visible(FrmSerie));
    OtwartyUpdate(acSerie, documents);
    acGenerator->setChecked(visible(FrmGenerator));
    acdBMeter->setChecked(visible(FrmMeter));
    // When the port is lost, the turntable window is hidden.
    if (!PortAvailable && visible(FrmStolikKontrol))
        FrmStolikKontrol->hide();
    acStolikKontrol->setChecked(visible(FrmStolikKontrol));
    acStolikKontrol->setEnabled(PortAvailable);

    // Help is enabled only while the manual file exists.
    acPomoc->setEnabled(QFileInfo(ManualPath()).isFile());
    UpdateTitle();
}

void TFrmMain::HideSeriesEditor()
{
    if (FrmSerie)
        FrmSerie->hide();
}

// Minimised documents take no part in tiling or cascading.
QList<TFrmChild *> TFrmMain::ArrangedDocuments() const
{
    QList<TFrmChild *> windows;
    for (TFrmChild *c : DocumentWindows())
        if (!c->isMinimized())
            windows << c;
    return windows;
}

void TFrmMain::TileDocuments(Qt::Orientation Orientation)
{
    const QList<TFrmChild *> windows = ArrangedDocuments();
    if (windows.isEmpty())
        return;
    const QRect area = MdiArea->viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        TFrmChild *w = windows.at(i);
        w->showNormal();
        // Vertical: side by side in columns; horizontal: one above another.
        if (Orientation == Qt::Vertical) {
            // Integer splits share out the remainder: 1000 px over 3 windows gives 0-333, 333-666
            // and 666-1000.
            const int x0 = area.width() * i / n, x1 = area.width() * (i + 1) / n;
            w->setGeometry(x0, 0, x1 - x0, area.height());
        } else {
            const int y0 = area.height() * i / n, y1 = area.height() * (i + 1) / n;
            w->setGeometry(0, y0, area.width(), y1 - y0);
        }
    }
}

void TFrmMain::CascadeDocuments()
{
    const QList<TFrmChild *> windows = ArrangedDocuments();
    if (windows.isEmpty())
        return;
    // Each window a good part of the area, so that its chart can be read,
    // the next one down and right by a title bar's height.
    QStyleOptionTitleBar bar;
    // The step is one title bar plus one frame width in the style of the first window.
    bar.initFrom(windows.first());
    const QStyle *style = windows.first()->style();
    const int step = style->pixelMetric(QStyle::PM_TitleBarHeight, &bar, windows.first()) +
                     style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.first());
    const QSize area = MdiArea->viewport()->size();
    const int n = int(windows.size());
    // The window size is the area less one step per additional window, but never under two thirds
    // of the area. A 900 x 600 area with a step of 30 and 4 windows gives max(600, 810) by
    // max(400, 510), so 810 x 510.
    const QSize size(std::max(area.width() * 2 / 3, area.width() - (n - 1) * step),
                     std::max(area.height() * 2 / 3, area.height() - (n - 1) * step));
    // More windows than steps fit begin again at the top left.
    const QSize room = area - size;
    // The number of offsets that fit in the spare room, at least 1. A 90 x 90 spare room with a
    // step of 30 gives 4, so a fifth window starts again at the top left.
    const int fit = std::max(1, std::min(room.width(), room.height()) / step + 1);
    // The active document comes last, in front.
    QList<TFrmChild *> order = windows;
    TFrmChild *active = ActiveChild();
    if (order.removeOne(active))
        order << active;
    for (int i = 0; i < n; ++i) {
        TFrmChild *w = order.at(i);
        w->showNormal();
        w->setGeometry(QRect(QPoint(i % fit, i % fit) * step, size));
        w->raise();
    }
    // Activated only when the active document was among the arranged windows; a minimised active
    // one is not brought forward.
    if (order.last() == active)
        MdiArea->setActiveSubWindow(active);
}

void TFrmMain::acDodajExecute()
{
    TFrmChild *child = ActiveChild();
    // The same tests as in UpdateActions, checked again at the moment the action runs.
    if (!child || !PortAvailable || TMeasurementRun::Active())
        return;
    // The window may close during the measurement. The QPointer is then null, and nothing is
    // marked.
    QPointer<TFrmChild> target(child);
    if (ExecuteNewMeasurement(child->Graph, this) && target)
        target->SetModified(true);
}

void TFrmMain::acUstawieniaGExecute()
{
    TFrmOpcje options(this, FrmStolikKontrol ? FrmStolikKontrol->LPTIO : nullptr);
    options.exec();
}

QString TFrmMain::ManualPath()
{
    return ManualPath(QCoreApplication::applicationDirPath());
}

// Looks first for a Manual folder beside the program, then for the installed share path. The share
// path is returned even when the file is missing, so callers must test isFile.
QString TFrmMain::ManualPath(const QString &ProgramDir)
{
    const QString beside = ProgramDir + QStringLiteral("/Manual/manual.htm");
    if (QFileInfo(beside).isFile())
        return beside;
    // Installed: bin/vorn with share/vorn/Manual/manual.htm.
    return QDir::cleanPath(ProgramDir + QStringLiteral("/../share/vorn/Manual/manual.htm"));
}

void TFrmMain::acPomocExecute()
{
    const QString path = ManualPath();
    if (!QFileInfo(path).isFile())
        return;
    QPointer<TFrmMain> self(this);
    // The failure callback may run after the frame is gone; the QPointer then gives the box a null
    // parent.
    openWithDesktop(path, this, [self, path](const QString &reason) {
        // Also later, when the opener gives up: the user can still open the
        // file by hand.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Vorn"),
                        QStringLiteral("Nie można otworzyć dokumentacji: %1.\n\n"
                                       "Dokumentację można otworzyć w przeglądarce z pliku:\n%2")
                            .arg(reason, QDir::toNativeSeparators(path)),
                        QMessageBox::Ok, self);
        // Plain text, so the reason and the path show exactly as written.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

void TFrmMain::acAboutExecute()
{
    TFrmAbout about(this);
    about.exec();
}
