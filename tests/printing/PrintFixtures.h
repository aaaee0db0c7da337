/*
 * Printing test helpers: a printer that renders each document into a QImage and counts its
 * BeginDoc, EndDoc, Abort and Setup calls; a scope that installs it through SetPrinter for one
 * test; and builders for titled polar charts and their print sources. The remaining functions read
 * back what a dialog shows: list captions, the title of the chart behind each entry, and whether
 * an area holds the series' red.
 */
#pragma once
// Charts to print and a printer that prints into a picture.

#include "chart/PolarGraph.h"
#include "platform/printer/Printer.h"
#include "printing/F_Print.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// A printer of a given resolution whose printable area lies offX, offY
// inside a sheet of physW x physH pixels; the page ends up in `image`.
class TImagePrinter : public TPrinter {
public:
    TImagePrinter(int ppi, int physW, int physH, int offX, int offY)
        : m_ppi(ppi), m_physW(physW), m_physH(physH), m_offX(offX), m_offY(offY)
    {
    }

    QStringList Printers() const override { return {QStringLiteral("Laser"), QStringLiteral("Obraz")}; }
    // Index 1 selects the second name in Printers().
    int PrinterIndex() const override { return 1; }
    void SetOrientation(TPrinterOrientation o) override { m_orientation = o; }
    TPrinterOrientation Orientation() const override { return m_orientation; }
    void SetTitle(const QString &t) override { m_title = t; }
    QString Title() const override { return m_title; }
    void BeginDoc() override
    {
        ++begun;
        // The hook runs before the image and painter exist, so a hook that throws leaves
        // Printing() false, and EndDoc and Abort then return without counting.
        if (OnBeginDoc)
            OnBeginDoc();
        // The page is the printable area, the sheet less the offset on both sides: a 2000 x 2800
        // sheet with offsets of 100 gives 1800 x 2600.
        image = QImage(m_physW - 2 * m_offX, m_physH - 2 * m_offY, QImage::Format_RGB32);
        image.fill(Qt::white);
        m_painter = std::make_unique<QPainter>(&image);
        m_canvas = std::make_unique<TCanvas>(m_painter.get(), m_ppi);
    }
    bool EndDoc() override
    {
        // Without a BeginDoc, or after Abort, this returns false and leaves `ended` unchanged.
        if (!m_painter)
            return false;
        ++ended;
        // The canvas holds the painter's pointer, so it goes first; dropping the painter then ends
        // painting on `image`.
        m_canvas.reset();
        m_painter.reset();
        return true;
    }
    void Abort() override
    {
        if (!m_painter)
            return;
        ++aborted;
        m_canvas.reset();
        m_painter.reset();
    }
    bool Printing() const override { return m_painter != nullptr; }
    // Valid only between BeginDoc and EndDoc or Abort, while m_canvas is set.
    TCanvas &Canvas() override { return *m_canvas; }
    TPrinterPage Page() const override
    {
        TPrinterPage p;
        p.PhysicalOffsetX = m_offX;
        p.PhysicalOffsetY = m_offY;
        p.PhysicalWidth = m_physW;
        p.PhysicalHeight = m_physH;
        // Clip coordinates start at the printable area's corner; before the first BeginDoc the
        // image is null and the rect is empty.
        p.ClipRect = TRect(0, 0, image.width(), image.height());
        return p;
    }
    bool Setup(QWidget *) override
    {
        ++setups;
        return false;
    }

    QImage image;
    int begun = 0;
    int ended = 0;
    int aborted = 0;
    int setups = 0;
    std::function<void()> OnBeginDoc;

private:
    int m_ppi, m_physW, m_physH, m_offX, m_offY;
    TPrinterOrientation m_orientation = poPortrait;
    QString m_title;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<TCanvas> m_canvas;
};

// Installs a printer for one test and puts the old one back.
struct PrinterScope {
    TImagePrinter *printer;
    std::unique_ptr<TPrinter> old;
    explicit PrinterScope(std::unique_ptr<TPrinter> p)
        : printer(dynamic_cast<TImagePrinter *>(p.get())), old(SetPrinter(std::move(p)))
    {
    }
    ~PrinterScope() { SetPrinter(std::move(old)); }
};

// A titled chart with one red series: a lobe towards 0 degrees.
inline std::unique_ptr<TPolarGraph> makeChart(const QString &title)
{
    auto chart = std::make_unique<TPolarGraph>();
    chart->Grid().SetRadiusMin(-40);
    chart->Grid().SetRadiusMax(10);
    chart->Grid().SetRadiusStep(10);
    chart->Grid().SetRadiusMainStep(10);
    chart->SetTitle(title);
    TSeries *s = chart->Series(0);
    s->Name = title;
    s->SetColor(clRed);
    for (int a = -180; a <= 180; a += 2)
        s->Add(a, -35.0 * (1 - std::cos(a * 3.14159265358979 / 180)) / 2);
    return chart;
}

struct Documents {
    std::vector<std::unique_ptr<TPolarGraph>> charts;
    QList<TPrintSource> sources;
    explicit Documents(const QStringList &titles)
    {
        // Each source keeps a raw pointer into `charts`, so the sources can be used only while
        // this object lives.
        for (const QString &t : titles) {
            charts.push_back(makeChart(t));
            sources.append({t + QStringLiteral(".Vrk"), charts.back().get()});
        }
    }
};

inline QStringList captions(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Each entry's chart title; entries keep their charts if it matches the caption.
inline QStringList chartTitles(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        TPolarGraph *g = TFrmPrint::GraphOf(list, i);
        // An entry without a chart reads "?", which never matches a caption.
        out << (g ? g->Title() + QStringLiteral(".Vrk") : QStringLiteral("?"));
    }
    return out;
}

// Pixels that are neither white nor grey: the series' colour.
inline bool hasColour(const QImage &img, const QRect &area)
{
    // Converting first makes each scan line an array of QRgb, and the intersection keeps the loops
    // inside the image.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    const QRect a = area.intersected(rgb.rect());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // Red above 150 with green and blue below 100 excludes white, grey and black.
        for (int x = a.left(); x <= a.right(); ++x)
            if (qRed(line[x]) > 150 && qGreen(line[x]) < 100 && qBlue(line[x]) < 100)
                return true;
    }
    return false;
}
