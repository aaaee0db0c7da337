#pragma once
// The document window: one chart on a grey page whose size is the zoom,
// with the document's file object.

#include <QMdiSubWindow>

#include <memory>

class QMenu;
class QMimeData;
class QScrollArea;
class TFrmMain;
class TPolarGraph;
class TVrkFile;

class TFrmChild : public QMdiSubWindow {
    Q_OBJECT
public:
    // Adds itself to the owner's document area and shows itself. Not
    // modified; the caption is left empty for the caller.
    TFrmChild(TFrmMain *Owner, const QString &FileName);
    ~TFrmChild() override;

    int DocumentSize() const { return m_documentSize; }
    bool Modified() const { return m_modified; }
    TVrkFile *File() const { return m_file.get(); }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &Value) { setWindowTitle(Value); }

    // The page is Percent of 800 x 600; also the size of the next window.
    void SetDocumentSize(int Percent);
    // Mirrored by a trailing "~" in the caption.
    void SetModified(bool Value);
    // Pulls the size box and the series editor to this document.
    void UpdateTools();

    // Whether a drag carrying Data may drop a series here, and the drop.
    bool GraphDragOver(const QMimeData *Data) const;
    void GraphDragDrop(const QMimeData *Data);

    // The question "Zapisać zmiany w ...?" of a modified document, with
    // "Tak", "Nie" and "Anuluj". True when it may close: not modified, saved,
    // or "Nie" (remembered until ForgetSaveAnswer). False on "Anuluj" (also
    // Escape), a cancelled save dialog or a failed save (shown): the
    // document stays as it is.
    bool QuerySave();
    void ForgetSaveAnswer() { m_discardChosen = false; }

    // True once a close was accepted; the window goes away at the next
    // turn of the event loop.
    bool Closing() const { return m_closing; }

    QScrollArea *ScrollBox1;
    QWidget *Panel1;
    QWidget *Shape1;
    TPolarGraph *Graph;
    QMenu *PopupMenu1;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void SetPanelSize(int Percent);
    void Panel1Resize();
    void GraphMouseMove(int X, int Y);
    void GraphChange();
    int windowStateSetting() const;

    TFrmMain *m_owner;
    int m_documentSize = 0;
    bool m_modified = false;
    bool m_closing = false;
    bool m_discardChosen = false;
    std::unique_ptr<TVrkFile> m_file;
};

// The cursor readout, e.g. "30.0° -12.3 dB " for 30 degrees and -12.34.
QString CursorReadout(double Angle, double Level, const QString &Units);
