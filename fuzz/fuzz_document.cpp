// Arbitrary bytes as a document: reading must fail with EInOutError or
// succeed, never crash. What it accepts must survive a save and a second read
// unchanged. Documents are data: no window system is involved.
#include "document/U_VrkPlik.h"
#include "fuzz/FuzzTarget.h"
#include "series/Series.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using fuzz::check;

// Snapshot of a chart: its title and, for each series in list order, ID, name, colour and points,
// so that two charts can be compared after a round trip.
struct Contents {
    QString title;
    std::vector<int> ids;
    std::vector<QString> names;
    std::vector<TColor> colors;
    std::vector<std::vector<TAngleLevel>> points;

    explicit Contents(const TSeriesOwner &g) : title(g.Title())
    {
        for (const TSeries *s = g.SeriesHead(); s; s = s->Next) {
            ids.push_back(s->ID());
            names.push_back(s->Name);
            colors.push_back(s->Color());
            // Makes a list of Count elements, and GetPoints is handed that buffer to fill.
            points.emplace_back(s->Count);
            s->GetPoints(points.back().data());
        }
    }

    bool operator==(const Contents &o) const
    {
        if (title != o.title || ids != o.ids || names != o.names || colors != o.colors)
            return false;
        // The ids matched above, so both sides hold the same number of point lists and o.points[i]
        // is in range. Empty lists skip memcmp because the data() of an empty vector may be null.
        for (size_t i = 0; i < points.size(); ++i)  // bit for bit: NaNs come back too
            if (points[i].size() != o.points[i].size()
                || (!points[i].empty()
                    && std::memcmp(points[i].data(), o.points[i].data(), points[i].size() * sizeof(TAngleLevel)) != 0))
                return false;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start("fuzz_document");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("input.Vrk"));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
        check(f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size), "short input file");
    }
    // Worked out from the raw bytes, apart from IsValidDocFile, so that the check below compares
    // two separate judgements. For example, 15 bytes give false even when they match the start of
    // the signature.
    const bool signature = size >= 16 && std::memcmp(data, "VORN SYSTEM V1.0", 16) == 0;
    QString reason;
    check(IsValidDocFile(path, &reason) == signature, "the signature check disagrees with the bytes");
    // A message comes back exactly when the file is refused.
    check(reason.isEmpty() == signature, "a refused file without its message, or the other way");

    TSeriesOwner chart;
    TVrkFile file(&chart, path);
    // A failed read is an allowed outcome and ends the run quietly. Only a successful read goes on
    // to the round trip.
    try {
        file.Load();
    } catch (const EInOutError &) {
        return 0;
    }

    const QString copy = fuzz::scratchFile(QStringLiteral("copy.Vrk"));
    // Bound to the same chart, so Save writes what Load put there. The title and comment start
    // empty on a new file object, so they are copied over before saving.
    TVrkFile writer(&chart, copy);
    writer.SetTitle(file.Title());
    writer.SetComment(file.Comment());
    // Save and the second Load are not caught: a raise there leaves the function and ends the run
    // through std::terminate.
    writer.Save();

    TSeriesOwner again;
    TVrkFile reader(&again, copy);
    reader.Load();
    check(Contents(again) == Contents(chart), "saved and read again, the chart differs");
    check(reader.Comment() == file.Comment(), "saved and read again, the comment differs");
    // SeriesCount is what the last Load read from the header, so the count written must equal the
    // one first read.
    check(reader.SeriesCount() == file.SeriesCount(), "saved and read again, the series count differs");
    return 0;
}
