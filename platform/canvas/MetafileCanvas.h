#pragma once
// A canvas that records its drawing as a Windows metafile: enhanced (.emf)
// or standard (.wmf, with the placeable header other programs expect).
// Logical units are the reference device's pixels, the screen's; text is
// measured on the screen so layouts come out as they do there.

#include "platform/canvas/Graphics.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class MetafileCanvas : public TCanvas {
public:
    enum Kind { Enhanced, Standard };

    // A picture of width x height units.
    MetafileCanvas(Kind kind, int width, int height);
    ~MetafileCanvas() override;

    Kind kind() const { return m_kind; }

    void LineTo(int x, int y) override;
    void Polyline(const TPoint *points, int count) override;
    using TCanvas::Polyline;
    void Ellipse(int x1, int y1, int x2, int y2) override;
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void FillRect(const TRect &r) override;
    void TextOut(int x, int y, const QString &text) override;
    int TextWidth(const QString &text) override;
    int TextHeight(const QString &text) override;
    // Pictures are not recorded; throws std::logic_error.
    void Draw(int x, int y, const TBitmap &bitmap) override;
    void SetPixel(int x, int y, TColor c) override;

    // Completes the picture (end-of-file record, header totals) and returns
    // the file's bytes; nothing can be drawn afterwards.
    QByteArray finish();
    // finish(), then replaces the file in one step; throws EInOutError with
    // the system's reason when it cannot be written.
    void saveToFile(const QString &fileName);

private:
    enum ObjectKind { PenObject, BrushObject, FontObject };
    struct Object {
        ObjectKind kind;
        QString key;
    };

    void append(char *record);
    // Standard metafile readers draw every styled pen solid (LibreOffice
    // gives such pens no dash lengths), so styled thin lines are written as
    // their dashes with a solid pen.
    bool dashesWritten() const;
    // Strokes `path` in the pen's pattern, the gaps in the brush colour when
    // the brush is solid, as the screen canvas does.
    void strokeDashed(const std::vector<TPoint> &path);
    void writePolyline(const TPoint *points, int count);
    // Selects the object described by key, creating it with `create` (which
    // returns the record for a handle) when no kept object matches.
    template <typename Create> void select(ObjectKind kind, const QString &key, Create create);
    void selectPen(bool visible);
    void selectPen(int style, int width, TColor rgb);
    void selectBrush(bool visible);
    void selectFont();
    void setBackground(bool opaque, TColor rgb);
    void setTextColor(TColor rgb);
    void moveTo(int x, int y);
    void checkOpen() const;
    // Advance of each UTF-16 unit, summing to the text's width.
    std::vector<int> advances(const QString &text);

    Kind m_kind;
    int m_width, m_height;
    int m_ppi;
    bool m_finished = false;
    QByteArray m_data;
    std::uint32_t m_records = 0;
    std::uint32_t m_largest = 0;
    // Objects are kept and selected again rather than deleted: a slot then
    // never changes kind, which some players mishandle. Slot = WMF index,
    // EMF handle - 1.
    std::vector<Object> m_objects;
    int m_selected[3] = {-1, -1, -1};
    int m_bkMode = 0;
    TColor m_bkColor = 0xFFFFFFFF;
    TColor m_textColor = 0xFFFFFFFF;
    // The played-back current position (a device context starts at 0, 0).
    TPoint m_recordedPos{0, 0};
};
