#pragma once
// The printer object: the system's print service (CUPS) through Qt's printer,
// or a PDF file. Printing asks it for the current printer, sets the
// orientation and the job title, and draws one page on its canvas between
// BeginDoc and EndDoc.

#include "base/Error.h"
#include "platform/canvas/Graphics.h"

#include <QString>
#include <QStringList>

#include <memory>

class AtomicFileWriter;
class QPrinter;
class QWidget;

class EPrinterError : public EVornError {
public:
    using EVornError::EVornError;
};

enum TPrinterOrientation { poPortrait, poLandscape };

// The page as the device measures it, in device pixels. The canvas's origin
// is the top-left corner of the printable area, which lies PhysicalOffsetX
// and PhysicalOffsetY inside the edges of the paper.
struct TPrinterPage {
    int PhysicalOffsetX = 0;
    int PhysicalOffsetY = 0;
    int PhysicalWidth = 0;
    int PhysicalHeight = 0;
    // The printable area in canvas coordinates.
    TRect ClipRect;
};

class TPrinter {
public:
    virtual ~TPrinter();

    // Names of the installed printers, and the index of the current one
    // among them (-1 when there is none).
    virtual QStringList Printers() const = 0;
    virtual int PrinterIndex() const = 0;
    // The current printer's name as the list gives it; empty when none.
    QString CurrentPrinterName() const;

    virtual void SetOrientation(TPrinterOrientation orientation) = 0;
    virtual TPrinterOrientation Orientation() const = 0;
    // The document name the print queue shows.
    virtual void SetTitle(const QString &title) = 0;
    virtual QString Title() const = 0;

    // Raises EPrinterError when no printer can take the job.
    virtual void BeginDoc() = 0;
    // Ends the job and hands it to the print service; false when that failed.
    virtual bool EndDoc() = 0;
    // Gives the job up: nothing is handed on, and a file printed into keeps
    // its old contents.
    virtual void Abort() = 0;
    // Why the last EndDoc failed, when the printer knows (a file's reason).
    virtual QString EndDocError() const { return QString(); }
    virtual bool Printing() const = 0;
    // Valid between BeginDoc and EndDoc; its font carries the printer's
    // resolution.
    virtual TCanvas &Canvas() = 0;
    virtual TPrinterPage Page() const = 0;

    // The system's printer dialog; a printer chosen there becomes current.
    virtual bool Setup(QWidget *parent) = 0;
};

// Qt's printer: the system's print queues, or a PDF file when one is given.
class TSystemPrinter : public TPrinter {
public:
    TSystemPrinter();
    // Prints into a PDF file instead of a queue.
    explicit TSystemPrinter(const QString &pdfFile);
    // A job still running is given up, not finished.
    ~TSystemPrinter() override;

    QStringList Printers() const override;
    int PrinterIndex() const override;
    void SetOrientation(TPrinterOrientation orientation) override;
    TPrinterOrientation Orientation() const override;
    void SetTitle(const QString &title) override;
    QString Title() const override;
    void BeginDoc() override;
    bool EndDoc() override;
    void Abort() override;
    QString EndDocError() const override { return m_endError; }
    bool Printing() const override;
    TCanvas &Canvas() override;
    TPrinterPage Page() const override;
    bool Setup(QWidget *parent) override;

    // Makes the named queue current; false when there is no such queue.
    bool SelectPrinter(const QString &name);
    QPrinter &printer() { return *m_printer; }

private:
    bool toFile() const;
    bool finishFile();

    std::unique_ptr<QPrinter> m_printer;
    // Printing to a file: Qt writes the new file beside the target, which
    // it replaces once every byte is known to be there.
    std::unique_ptr<AtomicFileWriter> m_file;
    QString m_fileName;
    QString m_endError;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<TCanvas> m_canvas;
};

// The program's printer object, made on first use (the system's printers).
TPrinter &Printer();
// Puts another printer object in its place and returns the old one (tests,
// and printing to a file).
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer);
