#pragma once
// The main window: the frame that holds the document windows, every command
// of the program as an action, the tool bars, the size box and the status
// bar. Its creation runs the program's start-up steps that belong to it, its
// close the shut-down (see U_Start.h for the order of the whole start).

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class TFrmChild;
class TMRUManager;

class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget *parent = nullptr);
    ~TFrmMain() override;

    // The parallel port could be opened; the turntable window sets it.
    bool PortAvailable = false;

    // Document windows in creation order, without those already closed.
    QList<TFrmChild *> DocumentWindows() const;
    // The document window the commands act on; null when there is none.
    TFrmChild *ActiveChild() const;

    void NewDocument(const QString &Name);
    // True when a window with the file's contents was created; on failure
    // no window is left behind and the reason has been shown.
    bool OpenDocument(const QString &FileName);
    void OpenCommandLineFiles(const QStringList &Files);
    // An empty document when none is open. Start-up shows the window before
    // it opens the command line's documents (so that its boxes come over it)
    // and calls this once they are open.
    void FormShow();

    // Save and save as of one document. False when the user cancelled the
    // save dialog; a failed write raises and leaves the document modified.
    bool SaveDocument(TFrmChild *Child);
    bool SaveDocumentAs(TFrmChild *Child);
    void ExportDocument(TFrmChild *Child);
    // Asks the save question of every modified document before any closes.
    // False when one was answered "Anuluj" (or its save did not happen);
    // then every document stays open.
    bool QuerySaveAll();
    // Closes document windows until none is active. False when they stayed
    // open (see QuerySaveAll).
    bool CloseAllDocuments();

    // The system asks the program to end (a termination signal): a run
    // stops the table at once, as a kill may follow; then the window closes
    // as from its close box, once no modal window is open, asking about
    // unsaved work.
    void CloseRequestedBySystem();

    void LoadRecentFiles();
    void SaveRecentFiles();

    // The long part of a hint ("short|long") goes to status panel 0.
    void ApplicationHint(const QString &Hint);
    // Status panels: 0 hint, 1 table angle, 2 cursor readout, 3 empty.
    void SetStatusText(int Panel, const QString &Text);
    QString StatusText(int Panel) const;

    // WM_TABLEMARKER: the table passed a marker or has come home.
    void WMTableMarker();
    // Files dropped from the desktop.
    void WMDropFiles(const QStringList &Files);

    // The update rules of every action; run whenever the program is idle.
    void UpdateActions();
    // "Vorn", or "Vorn - [caption]" while the active document is maximised.
    void UpdateTitle();
    void HideSeriesEditor();

    // "Manual/manual.htm" beside the program, or installed with it.
    static QString ManualPath();
    // The same for a program in ProgramDir.
    static QString ManualPath(const QString &ProgramDir);

    QMdiArea *MdiArea = nullptr;
    QLabel *StatusPanels[4];
    QToolBar *ToolBar1;
    QToolBar *ToolBar2;
    QToolBar *Panel2;
    QToolBar *ToolBar4;
    QLabel *lblSize;
    QComboBox *cbSize;
    TMRUManager *MRUManager1;
    QFileDialog *OpenDlg;
    QFileDialog *SaveDlg;
    QFileDialog *svdlgMeta;

    QMenu *Plik1;
    QMenu *Pomiar1;
    QMenu *Wykres1;
    QMenu *Narzedzia1;
    QMenu *Okno1;
    QMenu *Pomoc1;

    QAction *acNowy;
    QAction *acOtworz;
    QAction *acZapisz;
    QAction *acZapiszJako;
    QAction *acDrukujExtra;
    QAction *acZamknij;
    QAction *acZamknijWszy;
    QAction *acZakoncz;
    QAction *acDodaj;
    QAction *acZapiszWykres;
    QAction *acDrukuj;
    QAction *acSerie;
    QAction *acUstawienia;
    QAction *acOdswiez;
    QAction *acGenerator;
    QAction *acStolikKontrol;
    QAction *acdBMeter;
    QAction *acUstawieniaG;
    QAction *acKaskada;
    QAction *acPion;
    QAction *acPoziom;
    QAction *acPomoc;
    QAction *acAbout;

signals:
    // The close went through; the program ends.
    void Closed();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *makeAction(const QString &caption, const QString &hint, const QKeySequence &key = {});
    void createActions();
    void createMenus();
    void createBars();
    void FormCreate();
    void RemoveSplash();
    void FormClose(QCloseEvent *event);
    void OtwartyUpdate(QAction *action, bool documents);
    void cbSizeClick(int Index);
    void cbSizeKeyPress();
    // The document windows that window arrangement moves: all but the
    // minimised ones.
    QList<TFrmChild *> ArrangedDocuments() const;
    void TileDocuments(Qt::Orientation Orientation);
    void CascadeDocuments();
    // Asks before a save when a title or series name holds characters the
    // file cannot store; false when the user chose not to save.
    bool ConfirmStoredTexts(TFrmChild *Child);
    void FillWindowMenu();
    void CloseWhenNoModalWindow();

    void acNowyExecute();
    void acOtworzExecute();
    void acDodajExecute();
    void acUstawieniaGExecute();
    void acPomocExecute();
    void acAboutExecute();
    void MRUManager1Click(const QString &RecentName);

    bool m_tornDown = false;
    bool m_painted = false;
    bool m_closed = false;
    bool m_closeRequested = false; // by the system, waiting for a modal window
    bool m_acceptFiles = false;
    bool m_hintsRouted = false;
    bool m_settingsRead = false;
    bool m_recentLoaded = false;
    bool m_leavingSizeBox = false;
};

extern TFrmMain *FrmMain;
