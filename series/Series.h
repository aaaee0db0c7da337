#pragma once
// Point lists and series, and what a series needs of the chart that owns it.
// No drawing here: the chart draws its series (chart/PolarGraph.h).

#include "base/Error.h"
#include "base/GraphicsTypes.h"

#include <QString>

#include <map>
#include <vector>

class TSeries;

// One point; arrays of it move points in and out of a series in bulk, and the
// document file stores points in exactly this form.
struct TAngleLevel {
    double Angle;
    double Level;
};

// A series or series list asked for what it cannot hold: a second series
// with an ID in use, or more points than a count can hold.
class ESeriesError : public EVornError {
public:
    using EVornError::EVornError;
};

// A chart as its series and the document file see it: the list of series in
// ascending ID order with its bookkeeping, the title, and the picture state
// the series' setters work with. The chart widget (TPolarGraph) derives from
// it and paints; used on its own it is a chart without a picture.
class TSeriesOwner {
public:
    TSeriesOwner() = default;
    virtual ~TSeriesOwner();
    TSeriesOwner(const TSeriesOwner &) = delete;
    TSeriesOwner &operator=(const TSeriesOwner &) = delete;

    // When false, the setters that honour it do not repaint.
    bool AutoRedraw = true;
    // The picture must be regenerated.
    bool Dirty = true;

    TSeries *SeriesHead() const { return m_seriesHead; }
    // Highest ID ever created here; never lowered.
    int MaxID() const { return m_maxID; }
    int SeriesCount() const { return m_seriesCount; }

    // The series with that ID, created when there is none.
    TSeries *Series(int ID);
    // A new series linked in ID order; fires nothing. An ID already in use
    // raises ESeriesError and changes nothing.
    TSeries *CreateSeries(int ID);
    bool HasSeries(int ID) const;
    // Frees every series (each reports), then reports once more. MaxID stays.
    void ClearSeries();

    QString Title() const { return m_title; }
    // Compares, stores, marks the picture dirty and reports.
    virtual void SetTitle(const QString &Value);

    // The content changed; the chart fires its OnChange.
    virtual void Change() {}
    // False while Change does nothing at all, so a series filled in bulk may
    // leave out its per-point calls; an owner that overrides Change and
    // cannot tell says true.
    virtual bool HearsChanges() const { return true; }
    // Marks the picture dirty; the chart also asks for a repaint.
    virtual void Redraw() { Dirty = true; }
    // Around long operations on the data (reading or writing a document);
    // the chart shows the hourglass.
    virtual void BeginWait() {}
    virtual void EndWait() {}

protected:
    // Frees every series without reporting. A derived destructor calls it
    // first, while the rest of the chart is still whole.
    void FreeSeries();

    QString m_title;

private:
    friend class TSeries;
    void seriesCreated(int ID);
    void unlink(TSeries *series);

    TSeries *m_seriesHead = nullptr;
    // The list by ID, so finding, adding and removing a series does not walk
    // it (a document of 65,535 series would take time quadratic in them).
    std::map<int, TSeries *> m_byID;
    int m_maxID = -1;
    int m_seriesCount = 0;
    bool m_freeing = false;
};

// A list of points in the order they were added, kept in one array.
class TPolarData {
public:
    TPolarData() = default;
    virtual ~TPolarData() = default;
    TPolarData(const TPolarData &) = delete;
    TPolarData &operator=(const TPolarData &) = delete;

    // Number of points; read-only.
    const int &Count = m_count;
    QString Name;

    // Appends one point. When memory runs out the list stays as it was and
    // std::bad_alloc propagates.
    virtual void Add(double Angle, double Level);
    virtual void Clear();
    // Adds Offset to every level; reports nothing.
    void ShiftLevels(double Offset);
    // Clear once, then Add for each of the N records in order; N <= 0 only clears.
    void SetPoints(const TAngleLevel *Points, int N);
    // The same for the records in Points, whose storage the list takes over
    // when that is all Add would do; Points then comes back holding the old
    // storage for the caller to reuse (its contents are of no meaning).
    void TakePoints(std::vector<TAngleLevel> &Points);
    // Buffer must hold Count records.
    void GetPoints(TAngleLevel *Buffer) const;
    const std::vector<TAngleLevel> &Points() const { return m_points; }

protected:
    // True when calling Add for each of many points does nothing but append
    // them (nobody hears of it), so they may be appended in one go.
    virtual bool AddIsPlain() const { return true; }

private:
    // The virtual Clear, keeping the storage for the points that follow.
    void clearForRefill(qint64 N);
    void appendPlain(const TAngleLevel *Points, int N);
    // After a clear for refilling: the N records, as N Adds would append them.
    void refill(const TAngleLevel *Points, int N);

    std::vector<TAngleLevel> m_points;
    int m_count = 0;
    bool m_refilling = false;
};

class TSeries : public TPolarData {
public:
    // Deleting a series unlinks it from its chart, which reports the change.
    ~TSeries() override;

    // The owner chart; not owned.
    TSeriesOwner *const Graph;
    // Next series in the chart's list (ascending ID).
    TSeries *Next = nullptr;

    TColor Color() const { return m_color; }
    void SetColor(TColor Value);
    TPenStyle Style() const { return m_style; }
    void SetStyle(TPenStyle Value);
    int ID() const { return m_id; }

    // Each appended point and each clear reports to the chart.
    void Add(double Angle, double Level) override;
    void Clear() override;
    // Appends a copy as the target's series MaxID + 1 (also onto its own chart).
    void CopyToGraph(TSeriesOwner *Target);

protected:
    bool AddIsPlain() const override { return !Graph->HearsChanges(); }

private:
    // Only the chart creates series (TSeriesOwner::CreateSeries).
    friend class TSeriesOwner;
    TSeries(TSeriesOwner *Graph, int ID);
    void lookChanged();

    TColor m_color = clRed;
    TPenStyle m_style = psSolid;
    const int m_id;
    bool m_unlinked = false;
};
