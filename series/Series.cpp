/*
 * Keeps a chart's series in a singly linked list in ascending ID order, with a map from ID to
 * series so that lookup, insertion and removal find the neighbouring link without walking the
 * list. A series registers with its owner when it is constructed and unlinks itself when it is
 * deleted, so deleting the head over and over empties the list. Point lists hold their points in
 * one vector with a separate int count capped at INT_MAX. Bulk fills clear once, then either
 * append in one go or call Add for each point, depending on whether the owner hears changes.
 */
#include "series/Series.h"

#include <algorithm>
#include <climits>
#include <iterator>

// ------------------------------------------------------------ series list

TSeriesOwner::~TSeriesOwner()
{
    FreeSeries();
}

void TSeriesOwner::FreeSeries()
{
    m_freeing = true;
    // Each delete runs ~TSeries, which unlinks the head and moves m_seriesHead on to the next
    // series; with m_freeing set, none of these reports.
    while (m_seriesHead)
        delete m_seriesHead;
    m_freeing = false;
}

TSeries *TSeriesOwner::Series(int ID)
{
    const auto it = m_byID.find(ID);
    // A missing ID is created rather than refused, so this never returns null.
    return it != m_byID.end() ? it->second : CreateSeries(ID);
}

TSeries *TSeriesOwner::CreateSeries(int ID)
{
    // Two series with one ID would share a place in the list: deleting one
    // would unlink the other and leak it.
    if (HasSeries(ID))
        throw ESeriesError(QStringLiteral("Seria o numerze %1 już istnieje.").arg(ID));
    // upper_bound finds the first ID above; the map entry before it is the series just below,
    // whose Next is the link to splice into. Example: with IDs 1 and 5, creating 3 finds 5, steps
    // back to 1 and uses &s1->Next.
    const auto after = m_byID.upper_bound(ID);
    TSeries **link = after == m_byID.begin() ? &m_seriesHead : &std::prev(after)->second->Next;
    auto *s = new TSeries(this, ID);
    try {
        m_byID.emplace_hint(after, ID, s);
    } catch (...) {
        // The series is not in the map, so its destructor must not unlink it; the count raised by
        // its constructor is undone here, while MaxID keeps the raised value.
        s->m_unlinked = true;
        delete s;
        --m_seriesCount;
        throw;
    }
    // Linked only after the map took it, so a failed emplace leaves the list untouched.
    s->Next = *link;
    *link = s;
    return s;
}

bool TSeriesOwner::HasSeries(int ID) const
{
    return m_byID.count(ID) != 0;
}

void TSeriesOwner::ClearSeries()
{
    while (m_seriesHead)
        delete m_seriesHead;
    Change();
}

void TSeriesOwner::SetTitle(const QString &Value)
{
    if (Value == m_title)
        return;
    m_title = Value;
    Dirty = true;
    Change();
}

void TSeriesOwner::seriesCreated(int ID)
{
    ++m_seriesCount;
    if (ID > m_maxID)
        m_maxID = ID;
}

void TSeriesOwner::unlink(TSeries *series)
{
    const auto it = m_byID.find(series->ID());
    // Only the series the map holds for its ID is removed; any other pointer returns with nothing
    // changed.
    if (it == m_byID.end() || it->second != series)
        return;
    // The predecessor is taken from the map before erase, which invalidates the iterator.
    TSeries **link = it == m_byID.begin() ? &m_seriesHead : &std::prev(it)->second->Next;
    m_byID.erase(it);
    *link = series->Next;
    series->m_unlinked = true;
    --m_seriesCount;
    if (!m_freeing)
        Change();
}

// ------------------------------------------------------------- point list

namespace {

QString tooManyPoints(const QString &name)
{
    return QStringLiteral("Seria \"%1\" ma już największą możliwą liczbę punktów.").arg(name);
}

} // namespace

void TPolarData::Add(double Angle, double Level)
{
    // The count is an int: the INT_MAX-th point is the last one accepted.
    if (m_count == INT_MAX)
        throw ESeriesError(tooManyPoints(Name));
    m_points.push_back({Angle, Level}); // throws before anything changes
    ++m_count;
}

void TPolarData::Clear()
{
    if (m_refilling) {
        // Points follow at once: their pages are already in memory.
        m_points.clear();
    } else {
        // Gives the memory back, as freeing every point would.
        std::vector<TAngleLevel>().swap(m_points);
    }
    m_count = 0;
}

void TPolarData::clearForRefill(qint64 N)
{
    // The destructor clears the flag even when the virtual Clear throws.
    struct Refilling {
        bool &flag;
        explicit Refilling(bool &f) : flag(f) { flag = true; }
        ~Refilling() { flag = false; }
    } refilling(m_refilling);
    Clear();
    // Storage far larger than what comes is given back all the same.
    if (m_points.empty() && qint64(m_points.capacity()) > 2 * qMax<qint64>(N, 0))
        std::vector<TAngleLevel>().swap(m_points);
}

void TPolarData::appendPlain(const TAngleLevel *Points, int N)
{
    // As many as Add would have taken before it refused.
    const int n = qMin(N, INT_MAX - m_count);
    m_points.insert(m_points.end(), Points, Points + n); // throws before anything changes
    m_count += n;
    if (n < N)
        throw ESeriesError(tooManyPoints(Name));
}

void TPolarData::refill(const TAngleLevel *Points, int N)
{
    if (AddIsPlain()) {
        appendPlain(Points, N);
        return;
    }
    // One reservation, so the per-point Adds do not reallocate as they go.
    m_points.reserve(m_points.size() + size_t(N));
    for (int i = 0; i < N; ++i)
        Add(Points[i].Angle, Points[i].Level);
}

void TPolarData::ShiftLevels(double Offset)
{
    for (TAngleLevel &p : m_points)
        p.Level += Offset;
}

void TPolarData::SetPoints(const TAngleLevel *Points, int N)
{
    clearForRefill(N);
    if (N > 0)
        refill(Points, N);
}

void TPolarData::TakePoints(std::vector<TAngleLevel> &Points)
{
    // Checked before clearing, so an oversized vector leaves the list as it was.
    if (Points.size() > size_t(INT_MAX))
        throw ESeriesError(tooManyPoints(Name));
    const int N = int(Points.size());
    clearForRefill(N);
    if (N == 0)
        return;
    if (AddIsPlain() && m_points.empty()) {
        // Nobody hears of the appends: the points move in without a copy.
        m_points.swap(Points);
        m_count = N;
        // The caller gets the old storage back with size 0.
        Points.clear();
        return;
    }
    refill(Points.data(), N);
}

void TPolarData::GetPoints(TAngleLevel *Buffer) const
{
    std::copy(m_points.begin(), m_points.end(), Buffer);
}

// ----------------------------------------------------------------- series

TSeries::TSeries(TSeriesOwner *Graph_, int ID) : Graph(Graph_), m_id(ID)
{
    Name = QStringLiteral("Series ") + QString::number(ID);
    Graph->seriesCreated(ID);
}

TSeries::~TSeries()
{
    if (!m_unlinked)
        Graph->unlink(this);
}

void TSeries::lookChanged()
{
    Graph->Dirty = true;
    if (Graph->AutoRedraw)
        Graph->Redraw();
    Graph->Change();
}

void TSeries::SetColor(TColor Value)
{
    if (Value == m_color)
        return;
    m_color = Value;
    lookChanged();
}

void TSeries::SetStyle(TPenStyle Value)
{
    if (Value == m_style)
        return;
    m_style = Value;
    lookChanged();
}

void TSeries::Add(double Angle, double Level)
{
    TPolarData::Add(Angle, Level);
    Graph->Change();
}

void TSeries::Clear()
{
    TPolarData::Clear();
    Graph->Change();
}

void TSeries::CopyToGraph(TSeriesOwner *Target)
{
    TSeries *s = Target->Series(Target->MaxID() + 1);
    // Without AutoRedraw, SetColor and SetStyle do not repaint; they still mark the picture dirty
    // and report.
    Target->AutoRedraw = false;
    s->SetColor(m_color);
    s->SetStyle(m_style);
    s->Name = Name;
    Target->AutoRedraw = true;
    // Each Add reports to Target, once per point.
    for (const TAngleLevel &p : Points())
        s->Add(p.Angle, p.Level);
    Target->Redraw();
}
