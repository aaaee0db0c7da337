/*
 * Checks TSeries and its owner: creation by ID, the sorted series list, refusal of duplicate IDs,
 * appending and bulk replacement of points, and handing over a vector of points. It also covers
 * silent level shifts, the colour and style setters, deletion, copying to another chart and the
 * title. Each test uses a CountingOwner and reads its changes and redraws counters, together with
 * the Dirty and AutoRedraw flags, to see which operations report a change and when a redraw
 * happens. A replacement global operator new can be armed to throw once, so a failed append can be
 * checked to leave the series as it was.
 */
#include "tests/support/SeriesFixtures.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <cstdlib>
#include <new>
#include <vector>

// Allocation failure on demand: the next operator new of this program throws.
namespace {
// A test arms this right before the call that must fail. operator new disarms it on use, so only
// one allocation throws.
bool failNextAllocation = false;
}

void *operator new(std::size_t n)
{
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    // A zero-byte request is raised to 1 byte, because operator new must return a distinct
    // non-null pointer while malloc(0) may return null.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Both deletes free with std::free to match the malloc in operator new above.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

// A chart nobody listens to.
class SilentOwner : public TSeriesOwner {
public:
    // A chart that does not hear changes lets TakePoints adopt the given vector's storage, as
    // takenPoints checks.
    bool HearsChanges() const override { return false; }
};

class TestSeries : public QObject {
    Q_OBJECT
private slots:
    void newSeries()
    {
        // A new series gets the name "Series N", red and solid, and a link back to its owner.
        // Creating series reports no change, and MaxID keeps the largest ID seen.
        CountingOwner g;
        TSeries *s = g.Series(7);
        QCOMPARE(s->Name, QStringLiteral("Series 7"));
        QCOMPARE(s->Color(), clRed);
        QCOMPARE(s->Style(), psSolid);
        QCOMPARE(s->Graph, &g);
        QCOMPARE(g.SeriesCount(), 1);
        QCOMPARE(g.MaxID(), 7);
        g.Series(2);
        QCOMPARE(g.MaxID(), 7);
        QCOMPARE(g.Series(-2)->Name, QStringLiteral("Series -2"));
        // The list stays sorted by ID whatever order the series were created in, negative IDs
        // included.
        QCOMPARE(ids(g), (std::vector<int>{-2, 2, 7}));
        QCOMPARE(g.changes, 0);
    }

    void seriesCollection()
    {
        CountingOwner g;
        TSeries *three = g.Series(3);
        QCOMPARE(g.MaxID(), 3);
        QCOMPARE(g.SeriesCount(), 1);
        TSeries *one = g.Series(1);
        QCOMPARE(g.SeriesHead(), one);
        QCOMPARE(one->Next, three);
        QVERIFY(!g.HasSeries(2));
        QCOMPARE(g.Series(3), three);
        QCOMPARE(g.changes, 0);

        g.Series(7);
        // Clearing three series counts four changes. MaxID keeps 7, so the next fresh ID is 8 even
        // with an empty list.
        g.ClearSeries();
        QCOMPARE(g.changes, 4);
        QVERIFY(!g.SeriesHead());
        QCOMPARE(g.SeriesCount(), 0);
        QCOMPARE(g.MaxID(), 7);
        QCOMPARE(g.Series(g.MaxID() + 1)->ID(), 8);
    }

    // A second series with an ID in use is refused: two with one ID would
    // leave one of them leaked and the list empty once the other is freed.
    void duplicateIdIsRefused()
    {
        CountingOwner g;
        // Series returns an existing series, but CreateSeries throws ESeriesError on an ID in use.
        // The list, the count and the first series' points stay untouched.
        TSeries *first = g.CreateSeries(3);
        first->Add(1, 2);
        try {
            g.CreateSeries(3);
            QFAIL("a second series 3 was created");
        } catch (const ESeriesError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Seria o numerze 3 już istnieje."));
        }
        QCOMPARE(ids(g), std::vector<int>{3});
        QCOMPARE(g.SeriesCount(), 1);
        QCOMPARE(g.Series(3), first);
        QCOMPARE(first->Count, 1);
        // Deleting a series unlinks it from its owner, which leaves the list empty.
        delete first;
        QVERIFY(!g.SeriesHead());
        QCOMPARE(g.SeriesCount(), 0);
    }

    void appendKeepsOrderAndFiresPerPoint()
    {
        CountingOwner g;
        TSeries *s = g.Series(0);
        s->Add(10, -1);
        QCOMPARE(s->Count, 1);
        // With AutoRedraw off, each Add still reports one change but neither sets Dirty nor
        // redraws.
        g.AutoRedraw = false;
        g.Dirty = false;
        for (int i = 1; i < 100; ++i)
            s->Add(-i, i);
        QCOMPARE(g.changes, 100);
        QVERIFY(!g.Dirty);
        QCOMPARE(g.redraws, 0);
        QCOMPARE(s->Count, 100);
        const std::vector<TAngleLevel> out = points(*s);
        QCOMPARE(out.front().Angle, 10.0);
        QCOMPARE(out.back().Angle, -99.0);
        QCOMPARE(out.back().Level, 99.0);
    }

    // Out of memory while appending: the list stays as it was and the
    // failure reaches the caller, reported to nobody as a change.
    void failedAppendChangesNothing()
    {
        CountingOwner g;
        TSeries *s = g.Series(0);
        const std::vector<TAngleLevel> in{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        s->SetPoints(in.data(), int(in.size()));
        // Size equal to capacity forces the next Add to reallocate, so the armed failure hits the
        // point vector and not some later, unrelated allocation.
        QCOMPARE(s->Points().size(), s->Points().capacity()); // the next append allocates
        const int changes = g.changes;
        failNextAllocation = true;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, s->Add(5, 5));
        // The flag is cleared again so that no later allocation can meet it still set.
        failNextAllocation = false;
        QCOMPARE(s->Count, 4);
        QCOMPARE(g.changes, changes);
        const std::vector<TAngleLevel> out = points(*s);
        QCOMPARE(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i)
            QCOMPARE(out[i].Level, in[i].Level);
        // After the failure the series still accepts points.
        s->Add(5, 5);
        QCOMPARE(s->Count, 5);
    }

    void bulkPoints()
    {
        CountingOwner g;
        TSeries *s = g.Series(0);
        s->Add(1, 1);
        s->Add(2, 2);
        s->Add(3, 3);
        g.changes = 0;
        const std::vector<TAngleLevel> in{{5, -1}, {-3, 2}, {370, 0.5}, {0, 0}, {1e-9, -40}};
        s->SetPoints(in.data(), int(in.size()));
        // Replacing three points with five reports six changes, one per new point plus one more.
        QCOMPARE(g.changes, 6);
        const std::vector<TAngleLevel> out = points(*s);
        QCOMPARE(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            // Angles are stored as given, with 370 and 1e-9 kept unwrapped.
            QCOMPARE(out[i].Angle, in[i].Angle);
            QCOMPARE(out[i].Level, in[i].Level);
        }
        g.changes = 0;
        s->SetPoints(nullptr, 0);
        QCOMPARE(g.changes, 1);
        QCOMPARE(s->Count, 0);
        QVERIFY(s->Points().empty());
        g.changes = 0;
        // A negative count is taken as no points: the series empties and one change is reported.
        s->SetPoints(in.data(), -1);
        QCOMPARE(g.changes, 1);
        QCOMPARE(s->Count, 0);
    }

    // Points handed over in a vector arrive as SetPoints would bring them:
    // reported one by one to a chart that listens, moved in whole into one
    // that does not, which hands back the old storage.
    void takenPoints()
    {
        const std::vector<TAngleLevel> in{{5, -1}, {-3, 2}, {370, 0.5}, {0, 0}, {1e-9, -40}};
        CountingOwner g;
        TSeries *s = g.Series(0);
        s->Add(1, 1);
        g.changes = 0;
        std::vector<TAngleLevel> given = in;
        // A listening chart gets the same six changes that SetPoints would give.
        s->TakePoints(given);
        QCOMPARE(g.changes, 6);
        QCOMPARE(s->Count, 5);
        QCOMPARE(points(*s)[2].Angle, 370.0);
        QCOMPARE(points(*s)[4].Level, -40.0);

        SilentOwner quiet;
        TSeries *q = quiet.Series(0);
        q->SetPoints(in.data(), 3);
        given = in;
        const TAngleLevel *storage = given.data();
        // A silent chart adopts the vector's buffer, so the data pointer is the same. It hands its
        // old storage, which held three points, back through the now empty vector.
        q->TakePoints(given);
        QCOMPARE(q->Points().data(), storage);
        QCOMPARE(q->Count, 5);
        QCOMPARE(points(*q)[1].Level, 2.0);
        QVERIFY(given.empty());
        QVERIFY(given.capacity() >= 3);
        // Fewer points into the storage of more: only the new ones.
        q->SetPoints(in.data() + 3, 2);
        QCOMPARE(q->Count, 2);
        QCOMPARE(q->Points().size(), size_t(2));
        QCOMPARE(points(*q)[0].Angle, 0.0);
        given.clear();
        // Taking an empty vector empties the series.
        q->TakePoints(given);
        QCOMPARE(q->Count, 0);
        QVERIFY(q->Points().empty());
    }

    void shiftLevelsIsSilent()
    {
        CountingOwner g;
        TSeries *s = g.Series(0);
        s->ShiftLevels(-3.5); // empty: nothing to do
        s->Add(0, 0);
        s->Add(90, -10);
        g.changes = 0;
        g.Dirty = false;
        // Shifting adds the offset to each level and leaves angles alone; it reports no change and
        // does not set Dirty.
        s->ShiftLevels(-3.5);
        QCOMPARE(g.changes, 0);
        QVERIFY(!g.Dirty);
        QCOMPARE(points(*s)[0].Level, -3.5);
        QCOMPARE(points(*s)[1].Level, -13.5);
        QCOMPARE(points(*s)[1].Angle, 90.0);
    }

    void colourAndStyleSetters()
    {
        CountingOwner g;
        TSeries *s = g.Series(0);
        g.Dirty = false;
        // Setting the colour or style a series already has reports nothing.
        s->SetColor(clRed);
        s->SetStyle(psSolid);
        QCOMPARE(g.changes, 0);
        QVERIFY(!g.Dirty);
        g.AutoRedraw = false;
        // A real change reports once and sets Dirty, and a redraw follows only while AutoRedraw is
        // on.
        s->SetColor(clBlue);
        QCOMPARE(g.changes, 1);
        QVERIFY(g.Dirty);
        QCOMPARE(g.redraws, 0);
        s->SetStyle(psDash);
        QCOMPARE(g.changes, 2);
        QCOMPARE(s->Style(), psDash);
        g.AutoRedraw = true;
        s->SetColor(clGreen);
        QCOMPARE(g.redraws, 1);
        QCOMPARE(g.changes, 3);
    }

    void deletingTheMiddleSeries()
    {
        CountingOwner g;
        g.Series(0);
        TSeries *middle = g.Series(1);
        g.Series(2);
        // Deleting one series reports one change and keeps its neighbours linked in order.
        delete middle;
        QCOMPARE(ids(g), (std::vector<int>{0, 2}));
        QCOMPARE(g.SeriesCount(), 2);
        QCOMPARE(g.MaxID(), 2);
        QCOMPARE(g.changes, 1);
    }

    void copyToGraph()
    {
        CountingOwner source, target;
        TSeries *s = source.Series(0);
        s->Name = QStringLiteral("Pomiar 1");
        s->SetColor(clBlue);
        s->SetStyle(psDot);
        for (int i = 0; i < 5; ++i)
            s->Add(i * 10, -i);
        target.Series(4);
        target.Dirty = false;
        // The copy takes the next free ID on the target, 5 after 4, along with the name, colour,
        // style and points.
        s->CopyToGraph(&target);
        QVERIFY(target.HasSeries(5));
        TSeries *copy = target.Series(5);
        QCOMPARE(copy->Name, QStringLiteral("Pomiar 1"));
        QCOMPARE(copy->Color(), clBlue);
        QCOMPARE(copy->Style(), psDot);
        QCOMPARE(points(*copy).size(), size_t(5));
        QCOMPARE(points(*copy)[3].Angle, 30.0);
        // Colour, style, and one per point.
        QCOMPARE(target.changes, 7);
        QCOMPARE(target.redraws, 1); // once, at the end
        QVERIFY(target.Dirty);
        // AutoRedraw is back on after the copy.
        QVERIFY(target.AutoRedraw);
        // Onto its own chart.
        s->CopyToGraph(&source);
        // Copying onto the source chart creates series 1 with the five points and leaves the
        // original's points in place.
        QCOMPARE(source.Series(1)->Count, 5);
        QCOMPARE(s->Count, 5);
    }

    void titleComparesAndReports()
    {
        CountingOwner g;
        g.Dirty = false;
        // SetTitle reports a change and sets Dirty only when the new title differs from the
        // current one.
        g.SetTitle(QString());
        QCOMPARE(g.changes, 0);
        g.SetTitle(QStringLiteral("Kolumna"));
        QCOMPARE(g.Title(), QStringLiteral("Kolumna"));
        QCOMPARE(g.changes, 1);
        QVERIFY(g.Dirty);
    }
};

VORN_TEST(TestSeries)
#include "tst_Series.moc"
