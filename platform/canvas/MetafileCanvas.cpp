/*
 * Records drawing calls as metafile records in memory through libUEMF, enhanced or standard as
 * chosen at construction. Each drawing method first sets up the pen, brush, font, background and
 * text colour it needs. The helpers that do this write a record only when the value differs from
 * the last one written. The method then appends its own record through append, which copies and
 * frees what libUEMF returns. Pens, brushes and fonts are cached by a text key in at most 64 slots
 * and selected again when reused; in standard metafiles, styled thin lines are drawn as solid
 * dashes. finish closes the record stream, patches or prepends the header, and forbids further
 * drawing.
 */
#include "platform/canvas/MetafileCanvas.h"

#include "platform/canvas/ThinRaster.h"


#include "base/AtomicWrite.h"
#include "base/InOutError.h"
#include "base/Windows1250.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QtEndian>

#include <uemf.h>
#include <uwmf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Byte offset inside the EMF header record where finish patches the totals, which are known only
// once every record is written.
constexpr int kEmfHeaderBytesOffset = 48;   // nBytes, nRecords, nHandles follow
// Written first in the placeable header that finish puts in front of standard metafiles.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
// Standard metafile fonts always use this charset, since their face names and text are encoded as
// Windows-1250 bytes.
constexpr int kEastEuropeCharset = 238;
// WMF polylines count their points in 16 bits.
constexpr int kWmfPolylinePoints = 16000;
// Distinct pens, brushes and fonts kept at once.
constexpr int kMaxObjects = 64;

// Maps the canvas pen style to a GDI pen style; psSolid and any style not listed become solid.
int penStyle(TPenStyle s)
{
    switch (s) {
    case psDash: return U_PS_DASH;
    case psDot: return U_PS_DOT;
    case psDashDot: return U_PS_DASHDOT;
    case psDashDotDot: return U_PS_DASHDOTDOT;
    case psClear: return U_PS_NULL;
    case psInsideFrame: return U_PS_INSIDEFRAME;
    default: return U_PS_SOLID;
    }
}

// The screen canvas's patterns, in pixels (logical units): on, off, ...
std::vector<int> dashPattern(TPenStyle s)
{
    // Solid and clear pens give an empty vector, which is how dashesWritten tells styled pens
    // apart.
    const TDashPattern pattern = DashPattern(s);
    return std::vector<int>(pattern.Lengths, pattern.Lengths + pattern.Count);
}

// The outline of an ellipse in the box (right and bottom outside), closed.
std::vector<TPoint> ellipsePath(int x1, int y1, int x2, int y2)
{
    // Centre and radii come from the box whose last pixels are x2 - 1 and y2 - 1: a box 0, 0, 10,
    // 10 gives centre 4.5 and radius 4.5.
    const double cx = (x1 + x2 - 1) / 2.0, cy = (y1 + y2 - 1) / 2.0;
    const double rx = std::abs(x2 - x1 - 1) / 2.0, ry = std::abs(y2 - y1 - 1) / 2.0;
    // Chords of about one and a half units keep the dots on the curve.
    const int n = std::clamp(int(std::ceil(2 * 3.14159265358979 * std::max(rx, ry) / 1.5)), 8, 20000);
    std::vector<TPoint> path;
    path.reserve(std::size_t(n) + 1);
    // k runs up to n, and k % n turns the last angle back to 0, so the path ends on its first
    // point; for the box above n is ceil(2π·4.5/1.5) = 19.
    for (int k = 0; k <= n; ++k) {
        const double a = 2 * 3.14159265358979 * (k % n) / n;
        const TPoint p(int(std::lround(cx + rx * std::cos(a))), int(std::lround(cy + ry * std::sin(a))));
        // Rounding can put neighbouring angles on the same unit; repeats are dropped so that no
        // zero-length segment is written.
        if (path.empty() || path.back() != p)
            path.push_back(p);
    }
    return path;
}

U_COLORREF colorRef(TColor rgb)
{
    // Only the red, green and blue bytes are kept.
    return colorref3_set(std::uint8_t(GetRValue(rgb)), std::uint8_t(GetGValue(rgb)),
                         std::uint8_t(GetBValue(rgb)));
}

std::int16_t clamp16(int v)
{
    // WMF coordinates are 16-bit; values outside that range are pinned to its ends, so 40000
    // becomes 32767 instead of wrapping.
    return std::int16_t(std::clamp(v, -32768, 32767));
}

U_POINT16 point16(int x, int y)
{
    return point16_set(clamp16(x), clamp16(y));
}

U_RECT16 rect16(int l, int t, int r, int b)
{
    return U_RECT16_set(point16(l, t), point16(r, b));
}

U_RECTL rectl(int l, int t, int r, int b)
{
    return rectl_set(pointl_set(l, t), pointl_set(r, b));
}

// Writes into bytes that already exist; offset plus the value's size must lie inside data.
void putLE32(QByteArray &data, int offset, std::uint32_t v)
{
    qToLittleEndian(v, data.data() + offset);
}

void putLE16(QByteArray &data, int offset, std::uint16_t v)
{
    qToLittleEndian(v, data.data() + offset);
}

} // namespace

// The opening records are written at once, so m_data always begins with the header whose totals
// finish fills in later. A width or height below 1 is raised to 1.
MetafileCanvas::MetafileCanvas(Kind kind, int width, int height)
    : TCanvas(ScreenPixelsPerInch()), m_kind(kind), m_width(std::max(1, width)),
      m_height(std::max(1, height)), m_ppi(ScreenPixelsPerInch())
{
    if (m_kind == Enhanced) {
        // The screen is the reference device: logical units are its pixels.
        QSize screen(1920, 1080);
        // Falls back to 1920 x 1080 when there is no GUI application or no primary screen.
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            if (QScreen *s = app->primaryScreen())
                screen = s->size();
        }
        // Pixels to millimetres at the screen's ppi: 1920 px at 96 ppi is 508 mm.
        const auto toMM = [this](int px) { return int(std::lround(px * 25.4 / m_ppi)); };
        // At 96 ppi a 96-pixel picture is 2540 hundredths of a millimetre, so the frame below ends
        // at 2539.
        const auto toHundredthsMM = [this](int px) {
            return int(std::lround(px * 2540.0 / m_ppi));
        };
        // The bounds in logical units and the frame in hundredths of a millimetre are both
        // inclusive, hence the - 1 on each.
        append(U_EMRHEADER_set(rectl(0, 0, m_width - 1, m_height - 1),
                               rectl(0, 0, toHundredthsMM(m_width) - 1,
                                     toHundredthsMM(m_height) - 1),
                               nullptr, 0, nullptr, sizel_set(screen.width(), screen.height()),
                               sizel_set(toMM(screen.width()), toMM(screen.height())), 0));
        // MM_TEXT makes one logical unit one reference pixel. Text is anchored at its top left and
        // leaves the current position alone, matching how TextOut measures it.
        append(U_EMRSETMAPMODE_set(U_MM_TEXT));
        append(U_EMRSETTEXTALIGN_set(U_TA_TOP | U_TA_LEFT | U_TA_NOUPDATECP));
    } else {
        // Anisotropic mapping with a window of width x height lets a reader scale the picture to
        // the box given in the placeable header.
        append(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
        append(U_WMRSETWINDOWORG_set(point16(0, 0)));
        append(U_WMRSETWINDOWEXT_set(point16(m_width, m_height)));
        append(U_WMRSETTEXTALIGN_set(U_TA_TOP | U_TA_LEFT | U_TA_NOUPDATECP));
    }
}

MetafileCanvas::~MetafileCanvas() = default;

// Every drawing call starts here; once finish has run, drawing throws.
void MetafileCanvas::checkOpen() const
{
    if (m_finished)
        throw std::logic_error("the metafile is already complete");
}

void MetafileCanvas::append(char *record)
{
    // libUEMF builders return null when they cannot allocate, reported here as std::bad_alloc.
    if (!record)
        throw std::bad_alloc();
    std::uint32_t size;
    // EMF records carry their own size; WMF sizes are worked out through libUEMF.
    if (m_kind == Enhanced)
        size = reinterpret_cast<const U_EMR *>(record)->nSize;
    else
        size = U_wmr_size(reinterpret_cast<const U_METARECORD *>(record));
    m_data.append(record, qsizetype(size));
    // append takes ownership: the record is copied into m_data and freed, so callers must not
    // touch it again.
    std::free(record);
    ++m_records;
    // Kept for the largest-record field of the WMF header.
    m_largest = std::max(m_largest, size);
}

template <typename Create>
void MetafileCanvas::select(ObjectKind kind, const QString &key, Create create)
{
    // Nothing is written when the object already selected for this kind has the same key.
    const int current = m_selected[kind];
    if (current >= 0 && m_objects[std::size_t(current)].key == key)
        return;
    int slot = -1;
    // A kept object of this kind with the same key is only selected again, never created anew.
    for (std::size_t i = 0; i < m_objects.size() && slot < 0; ++i) {
        if (m_objects[i].kind == kind && m_objects[i].key == key)
            slot = int(i);
    }
    if (slot < 0) {
        if (m_objects.size() < std::size_t(kMaxObjects)) {
            slot = int(m_objects.size());
            m_objects.push_back({kind, key});
        } else {
            // Full: free an unselected object, preferably of the same kind;
            // a new WMF object takes the lowest free slot, which is this one.
            for (int pass = 0; pass < 2 && slot < 0; ++pass) {
                // At most three slots are selected at once, one per kind, so with 64 slots the
                // second pass always finds one.
                for (std::size_t i = 0; i < m_objects.size() && slot < 0; ++i) {
                    const bool selected = std::find(std::begin(m_selected), std::end(m_selected),
                                                    int(i)) != std::end(m_selected);
                    if (!selected && (pass == 1 || m_objects[i].kind == kind))
                        slot = int(i);
                }
            }
            // The freed slot is deleted in the file before its new object is created in it.
            append(m_kind == Enhanced ? U_EMRDELETEOBJECT_set(std::uint32_t(slot + 1))
                                      : U_WMRDELETEOBJECT_set(std::uint16_t(slot)));
            m_objects[std::size_t(slot)] = {kind, key};
        }
        // create receives the EMF handle, slot + 1; the WMF builders ignore it and rely on the
        // lowest-free-slot rule.
        append(create(std::uint32_t(slot + 1)));
    }
    append(m_kind == Enhanced ? U_EMRSELECTOBJECT_set(std::uint32_t(slot + 1))
                              : U_WMRSELECTOBJECT_set(std::uint16_t(slot)));
    m_selected[kind] = slot;
}

void MetafileCanvas::selectPen(bool visible)
{
    // A visible pen is at least 1 wide, so width 0 records as 1; an invisible one becomes a null
    // pen.
    if (visible)
        selectPen(penStyle(Pen.Style), std::max(1, Pen.Width), ColorToRGB(Pen.Color));
    else
        selectPen(U_PS_NULL, 1, 0);
}

void MetafileCanvas::selectPen(int style, int width, TColor rgb)
{
    // The key joins style, width and colour, so equal pens share one slot.
    select(PenObject, QStringLiteral("%1 %2 %3").arg(style).arg(width).arg(rgb),
           [&](std::uint32_t handle) {
               if (m_kind == Enhanced) {
                   // The EMF pen width is a point whose x holds the width; y is left 0.
                   U_POINT w;
                   w.x = width;
                   w.y = 0;
                   return U_EMRCREATEPEN_set(handle,
                                             logpen_set(std::uint32_t(style), w, colorRef(rgb)));
               }
               return U_WMRCREATEPENINDIRECT_set(
                   U_PEN_set(std::uint16_t(style), std::uint16_t(width), colorRef(rgb)));
           });
}

void MetafileCanvas::selectBrush(bool visible)
{
    // Only solid or null brushes are written; any visible brush style records as solid in
    // Brush.Color.
    const int style = visible ? U_BS_SOLID : U_BS_NULL;
    const TColor rgb = visible ? ColorToRGB(Brush.Color) : 0;
    select(BrushObject, QStringLiteral("%1 %2").arg(style).arg(rgb), [&](std::uint32_t handle) {
        if (m_kind == Enhanced)
            return U_EMRCREATEBRUSHINDIRECT_set(
                handle, logbrush_set(std::uint32_t(style), colorRef(rgb), 0));
        return U_WMRCREATEBRUSHINDIRECT_set(U_WLOGBRUSH_set(std::uint16_t(style), colorRef(rgb), 0));
    });
}

void MetafileCanvas::selectFont()
{
    int height = Font.Height();
    // Height 0 takes 8 points in pixels, negative to ask for character height: at 96 ppi that is
    // -11.
    if (height == 0)
        height = -int(std::lround(8.0 * m_ppi / 72));
    const TFontStyles style = Font.Style();
    // The charset is part of the key, so the same face in two charsets makes two objects.
    const int charset = m_kind == Enhanced ? Font.Charset() : kEastEuropeCharset;
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(Font.Name()).arg(height).arg(style).arg(charset);
    const int weight = (style & fsBold) ? U_FW_BOLD : U_FW_NORMAL;
    const std::uint8_t italic = (style & fsItalic) ? 1 : 0;
    const std::uint8_t underline = (style & fsUnderline) ? 1 : 0;
    const std::uint8_t strikeOut = (style & fsStrikeOut) ? 1 : 0;
    select(FontObject, key, [&](std::uint32_t handle) -> char * {
        if (m_kind == Enhanced) {
            // Face is zero-filled and the name cut one unit short, so it always ends in a zero
            // unit.
            uint16_t face[U_LF_FACESIZE] = {};
            const QString name = Font.Name().left(U_LF_FACESIZE - 1);
            std::copy(name.utf16(), name.utf16() + name.size(), face);
            U_LOGFONT lf = logfont_set(height, 0, 0, 0, weight, italic, underline, strikeOut,
                                       std::uint8_t(charset), U_OUT_DEFAULT_PRECIS,
                                       U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                                       U_DEFAULT_PITCH | U_FF_DONTCARE, face);
            return U_EMREXTCREATEFONTINDIRECTW_set(handle, reinterpret_cast<const char *>(&lf),
                                                   nullptr);
        }
        // Cut to 31 characters before encoding, leaving room for a terminator in the 32-byte face
        // field.
        QByteArray face = EncodeWindows1250(Font.Name().left(31));
        U_FONT *font = U_FONT_set(clamp16(height), 0, 0, 0, std::int16_t(weight), italic,
                                  underline, strikeOut, std::uint8_t(charset),
                                  U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                                  U_DEFAULT_PITCH | U_FF_DONTCARE, face.data());
        if (!font)
            throw std::bad_alloc();
        // The font structure is freed right after the record is built; the record goes back to
        // select for append to own.
        char *record = U_WMRCREATEFONTINDIRECT_set(font);
        std::free(font);
        return record;
    });
}

void MetafileCanvas::setBackground(bool opaque, TColor rgb)
{
    const int mode = opaque ? U_OPAQUE : U_TRANSPARENT;
    // m_bkMode starts at 0, which matches neither mode, so the first call always writes one.
    if (mode != m_bkMode) {
        append(m_kind == Enhanced ? U_EMRSETBKMODE_set(std::uint32_t(mode))
                                  : U_WMRSETBKMODE_set(std::uint16_t(mode)));
        m_bkMode = mode;
    }
    // A transparent background leaves m_bkColor alone; the colour is written only in opaque mode
    // and only when it changed.
    if (opaque && rgb != m_bkColor) {
        append(m_kind == Enhanced ? U_EMRSETBKCOLOR_set(colorRef(rgb))
                                  : U_WMRSETBKCOLOR_set(colorRef(rgb)));
        m_bkColor = rgb;
    }
}

void MetafileCanvas::setTextColor(TColor rgb)
{
    // Written only when it differs from the last colour recorded.
    if (rgb == m_textColor)
        return;
    append(m_kind == Enhanced ? U_EMRSETTEXTCOLOR_set(colorRef(rgb))
                              : U_WMRSETTEXTCOLOR_set(colorRef(rgb)));
    m_textColor = rgb;
}

void MetafileCanvas::moveTo(int x, int y)
{
    // m_recordedPos mirrors the player's current position, so the move is skipped when the player
    // already stands there.
    if (m_recordedPos == TPoint(x, y))
        return;
    append(m_kind == Enhanced ? U_EMRMOVETOEX_set(pointl_set(x, y))
                              : U_WMRMOVETO_set(point16(x, y)));
    m_recordedPos = TPoint(x, y);
}

void MetafileCanvas::LineTo(int x, int y)
{
    checkOpen();
    // strokeDashed draws from the canvas pen position with polylines, which neither use nor move
    // the player's position, so m_recordedPos is left as it was.
    if (penVisible() && dashesWritten()) {
        strokeDashed({m_penPos, TPoint(x, y)});
    } else if (penVisible()) {
        // Gaps of styled lines show the brush colour when the brush is solid.
        setBackground(Brush.Style == bsSolid, ColorToRGB(Brush.Color));
        selectPen(true);
        moveTo(m_penPos.X, m_penPos.Y);
        append(m_kind == Enhanced ? U_EMRLINETO_set(pointl_set(x, y))
                                  : U_WMRLINETO_set(point16(x, y)));
        // LINETO moves the played-back position to its end, so m_recordedPos follows it.
        m_recordedPos = TPoint(x, y);
    }
    // The canvas pen moves even when nothing is drawn, as with a clear pen.
    m_penPos = TPoint(x, y);
}

void MetafileCanvas::Polyline(const TPoint *points, int count)
{
    checkOpen();
    // Fewer than two points, or an invisible pen, record nothing.
    if (count < 2 || !penVisible())
        return;
    if (dashesWritten()) {
        strokeDashed(std::vector<TPoint>(points, points + count));
        return;
    }
    setBackground(Brush.Style == bsSolid, ColorToRGB(Brush.Color));
    selectPen(true);
    if (m_kind == Enhanced) {
        std::vector<U_POINTL> pts(static_cast<std::size_t>(count));
        // EMF polylines carry their bounding box, which is gathered here along with the points.
        int l = points[0].X, t = points[0].Y, r = l, b = t;
        for (int i = 0; i < count; ++i) {
            pts[std::size_t(i)] = pointl_set(points[i].X, points[i].Y);
            l = std::min(l, points[i].X);
            r = std::max(r, points[i].X);
            t = std::min(t, points[i].Y);
            b = std::max(b, points[i].Y);
        }
        append(U_EMRPOLYLINE_set(rectl(l, t, r, b), std::uint32_t(count), pts.data()));
        return;
    }
    writePolyline(points, count);
}

void MetafileCanvas::writePolyline(const TPoint *points, int count)
{
    // Long lines go in pieces that share their joining point.
    for (int start = 0; start < count - 1; start += kWmfPolylinePoints - 1) {
        // Each piece starts on the last point of the one before: 32000 points go as 0..15999,
        // 15999..31998 and the two-point 31998..31999.
        const int n = std::min(kWmfPolylinePoints, count - start);
        std::vector<U_POINT16> pts(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            pts[std::size_t(i)] = point16(points[start + i].X, points[start + i].Y);
        append(U_WMRPOLYLINE_set(std::uint16_t(n), pts.data()));
    }
}

bool MetafileCanvas::dashesWritten() const
{
    return m_kind == Standard && penVisible() && Pen.Width <= 1 && !dashPattern(Pen.Style).empty();
}

void MetafileCanvas::strokeDashed(const std::vector<TPoint> &path)
{
    if (path.size() < 2)
        return;
    // Dashes and gaps are drawn with solid pens, so the background mode must add nothing of its
    // own.
    setBackground(false, 0);
    // With a solid brush, the whole path is first drawn in the brush colour; the dashes then cover
    // it, leaving the gaps in that colour.
    if (Brush.Style == bsSolid) {
        selectPen(U_PS_SOLID, 1, ColorToRGB(Brush.Color));
        writePolyline(path.data(), int(path.size()));
    }
    selectPen(U_PS_SOLID, 1, ColorToRGB(Pen.Color));

    // The pattern runs on across the corners of the path, as a pen's does.
    const std::vector<int> pattern = dashPattern(Pen.Style);
    std::size_t part = 0;
    // left is what remains of the current pattern part in logical units; even parts are dashes and
    // odd ones gaps.
    double left = pattern[0];
    std::vector<TPoint> dash;
    const auto flush = [&] {
        if (dash.size() >= 2)
            writePolyline(dash.data(), int(dash.size()));
        dash.clear();
    };
    // With psDot (3, 3), a segment from 0, 0 to 10, 0 gives dashes 0..3 and 6..9. The gap begun at
    // 9 carries 2 units into the next segment.
    for (std::size_t i = 1; i < path.size(); ++i) {
        const double ax = path[i - 1].X, ay = path[i - 1].Y;
        const double dx = path[i].X - ax, dy = path[i].Y - ay;
        // Zero-length segments skip the loop, so the divisions below never see length 0.
        const double length = std::hypot(dx, dy);
        double at = 0;
        while (at < length) {
            const double step = std::min(left, length - at);
            if (part % 2 == 0) {
                const TPoint from(int(std::lround(ax + dx * at / length)), int(std::lround(ay + dy * at / length)));
                const TPoint to(int(std::lround(ax + dx * (at + step) / length)),
                                int(std::lround(ay + dy * (at + step) / length)));
                // A dash that continues across a corner keeps its points, so the corner becomes a
                // vertex of the same polyline.
                if (dash.empty())
                    dash.push_back(from);
                if (dash.back() != to)
                    dash.push_back(to);
            }
            at += step;
            left -= step;
            // The small tolerance keeps floating-point error from leaving a part unfinished with a
            // tiny remainder.
            if (left <= 1e-9) {
                if (part % 2 == 0)
                    flush();
                part = (part + 1) % pattern.size();
                left = pattern[part];
            }
        }
    }
    // A dash still open at the end of the path is written here.
    flush();
}

void MetafileCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    checkOpen();
    // Only standard metafiles reach this branch, so the fill can use the WMF record directly.
    if (dashesWritten()) {
        if (Brush.Style == bsSolid) {
            // Without an outline the inside fills one unit less each way.
            selectPen(false);
            selectBrush(true);
            // x2 + 1 and y2 + 1 make the null-pen fill cover what the outlined ellipse would.
            append(U_WMRELLIPSE_set(rect16(x1, y1, x2 + 1, y2 + 1)));
        }
        strokeDashed(ellipsePath(x1, y1, x2, y2));
        return;
    }
    // Selects a null pen when the pen is clear and a null brush unless the brush is solid, so one
    // record draws outline and fill as needed.
    selectPen(penVisible());
    selectBrush(Brush.Style == bsSolid);
    append(m_kind == Enhanced ? U_EMRELLIPSE_set(rectl(x1, y1, x2, y2))
                              : U_WMRELLIPSE_set(rect16(x1, y1, x2, y2)));
}

void MetafileCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    checkOpen();
    if (dashesWritten()) {
        if (Brush.Style == bsSolid) {
            selectPen(false);
            selectBrush(true);
            append(U_WMRRECTANGLE_set(rect16(x1, y1, x2 + 1, y2 + 1)));
        }
        // Right and bottom lie outside the rectangle, so the outline runs through x2 - 1 and y2 -
        // 1.
        strokeDashed({TPoint(x1, y1), TPoint(x2 - 1, y1), TPoint(x2 - 1, y2 - 1), TPoint(x1, y2 - 1),
                      TPoint(x1, y1)});
        return;
    }
    selectPen(penVisible());
    selectBrush(Brush.Style == bsSolid);
    append(m_kind == Enhanced ? U_EMRRECTANGLE_set(rectl(x1, y1, x2, y2))
                              : U_WMRRECTANGLE_set(rect16(x1, y1, x2, y2)));
}

void MetafileCanvas::FillRect(const TRect &r)
{
    checkOpen();
    if (Brush.Style == bsClear)
        return;
    // Without an outline a rectangle fills one unit less each way.
    selectPen(false);
    selectBrush(true);
    // With a null pen, the record gets Right + 1 and Bottom + 1.
    append(m_kind == Enhanced ? U_EMRRECTANGLE_set(rectl(r.Left, r.Top, r.Right + 1, r.Bottom + 1))
                              : U_WMRRECTANGLE_set(rect16(r.Left, r.Top, r.Right + 1, r.Bottom + 1)));
}

std::vector<int> MetafileCanvas::advances(const QString &text)
{
    const QFontMetrics fm(Font.toQFont());
    std::vector<int> dx(std::size_t(text.size()));
    int before = 0;
    // Each advance is the growth of the prefix width, so rounding never adds up: prefixes 7, 13,
    // 20 give 7, 6, 7, summing to the full 20.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int upTo = fm.horizontalAdvance(text.left(i + 1));
        dx[std::size_t(i)] = upTo - before;
        before = upTo;
    }
    return dx;
}

void MetafileCanvas::TextOut(int x, int y, const QString &text)
{
    checkOpen();
    const int w = TextWidth(text);
    const int h = TextHeight(text);
    // The pen ends at the text's right edge, even for empty text, which then records nothing.
    m_penPos = TPoint(x + w, y);
    if (text.isEmpty())
        return;
    selectFont();
    setTextColor(ColorToRGB(Font.Color()));
    const bool opaque = Brush.Style == bsSolid;
    const std::vector<int> dx = advances(text);
    if (m_kind == Enhanced) {
        setBackground(opaque, ColorToRGB(Brush.Color));
        std::vector<uint32_t> dx32(dx.begin(), dx.end());
        std::vector<uint16_t> units(text.utf16(), text.utf16() + text.size());
        // With a solid brush, the text rectangle is painted in the background colour set just
        // above.
        char *emrtext = emrtext_set(pointl_set(x, y), U_NUM_STR(units.size()), 2, units.data(),
                                    opaque ? U_ETO_OPAQUE : 0, rectl(x, y, x + w, y + h),
                                    dx32.data());
        if (!emrtext)
            throw std::bad_alloc();
        // Bounds are inclusive, hence - 1; both scale factors are hundredths of a millimetre per
        // pixel, about 26.46 at 96 ppi.
        char *record = U_EMREXTTEXTOUTW_set(rectl(x, y, x + w - 1, y + h - 1), U_GM_COMPATIBLE,
                                            float(2540.0 / m_ppi), float(2540.0 / m_ppi),
                                            reinterpret_cast<PU_EMRTEXT>(emrtext));
        std::free(emrtext);
        append(record);
    } else {
        // The background goes as a rectangle of its own and the text without
        // a rectangle: libUEMF writes that rectangle bottom-right first, and
        // LibreOffice reads it the other way round, painting a neighbouring
        // text's background across this one.
        if (opaque) {
            selectPen(false);
            selectBrush(true);
            // One unit more each way, since null-pen rectangles fill one unit less.
            append(U_WMRRECTANGLE_set(rect16(x, y, x + w + 1, y + h + 1)));
        }
        // The text then goes transparent, so the rectangle just drawn is its only background.
        setBackground(false, 0);
        // One byte per UTF-16 unit, so the advances line up with the bytes.
        const QByteArray bytes = EncodeWindows1250(text);
        std::vector<int16_t> dx16(dx.size());
        std::transform(dx.begin(), dx.end(), dx16.begin(), [](int v) { return clamp16(v); });
        // The byte count is capped at the 16-bit limit; each advance, also clamped to 16 bits,
        // pairs with one byte.
        append(U_WMREXTTEXTOUT_set(point16(x, y), std::int16_t(std::min<qsizetype>(bytes.size(), 32767)),
                                   0, bytes.constData(), dx16.data(), rect16(x, y, x + w, y + h)));
    }
}

int MetafileCanvas::TextWidth(const QString &text)
{
    return QFontMetrics(Font.toQFont()).horizontalAdvance(text);
}

int MetafileCanvas::TextHeight(const QString &)
{
    // The height depends only on the font; the text is ignored.
    return QFontMetrics(Font.toQFont()).height();
}

void MetafileCanvas::Draw(int, int, const TBitmap &)
{
    throw std::logic_error("pictures cannot be recorded in a metafile");
}

void MetafileCanvas::SetPixel(int x, int y, TColor c)
{
    checkOpen();
    // Pixels are written without selecting any object.
    append(m_kind == Enhanced ? U_EMRSETPIXELV_set(pointl_set(x, y), colorRef(ColorToRGB(c)))
                              : U_WMRSETPIXEL_set(colorRef(ColorToRGB(c)), point16(x, y)));
}

QByteArray MetafileCanvas::finish()
{
    // A second finish, or drawing after it, throws logic_error.
    checkOpen();
    m_finished = true;
    if (m_kind == Enhanced) {
        // End of file without a palette: type, size, nPalEntries, offPalEntries, nSizeLast.
        char eof[20];
        const std::uint32_t fields[5] = {U_EMR_EOF, 20, 0, 16, 20};
        for (int i = 0; i < 5; ++i)
            qToLittleEndian(fields[i], eof + 4 * i);
        m_data.append(eof, 20);
        ++m_records;
        // The header's total size, record count and handle count are patched in place; handles are
        // the slots used plus one.
        putLE32(m_data, kEmfHeaderBytesOffset, std::uint32_t(m_data.size()));
        putLE32(m_data, kEmfHeaderBytesOffset + 4, m_records);
        putLE16(m_data, kEmfHeaderBytesOffset + 8, std::uint16_t(m_objects.size() + 1));
        return m_data;
    }

    // EOF goes through append, so it counts in m_records and m_largest like any other record.
    append(U_WMREOF_set());
    // 22 bytes of placeable header followed by the 18-byte metafile header; zero-filling keeps the
    // handle and reserved fields 0.
    QByteArray file(22 + 18, '\0');
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    putLE32(file, 0, kPlaceableKey);
    putLE16(file, 6, 0);
    putLE16(file, 8, 0);
    putLE16(file, 10, std::uint16_t(m_width));
    putLE16(file, 12, std::uint16_t(m_height));
    putLE16(file, 14, std::uint16_t(m_ppi));
    // The checksum XORs the ten 16-bit words before it, bytes 0 to 19.
    std::uint16_t checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<std::uint16_t>(file.constData() + 2 * i);
    putLE16(file, 20, checksum);
    // Metafile header: memory metafile, 9 words, version 3; sizes in words.
    putLE16(file, 22, 1);
    putLE16(file, 24, 9);
    putLE16(file, 26, 0x0300);
    // Sizes are in 16-bit words and cover the 18-byte header plus every record.
    putLE32(file, 28, std::uint32_t((18 + m_data.size()) / 2));
    // The object count is the number of slots ever used.
    putLE16(file, 32, std::uint16_t(m_objects.size()));
    putLE32(file, 34, m_largest / 2);
    putLE16(file, 38, 0);
    file.append(m_data);
    // m_data then holds the complete file, header first.
    m_data = file;
    return m_data;
}

void MetafileCanvas::saveToFile(const QString &fileName)
{
    // finish runs first, so the canvas is closed even when writing fails, and a second save
    // throws.
    const QByteArray bytes = finish();
    QString reason;
    if (!writeFileAtomically(fileName, bytes, &reason))
        throw EInOutError(EInOutError::OpenFailed,
                          QStringLiteral("Nie można zapisać pliku \"%1\": %2").arg(fileName, reason));
}
