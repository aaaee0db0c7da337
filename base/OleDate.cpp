/*
 * Converts between QDateTime and OLE dates in local time: whole days counted from OleEpoch, plus
 * the time of day as a fraction of MsPerDay.
 */
#include "base/OleDate.h"

#include <cmath>

namespace {
constexpr double MsPerDay = 86400000.0;
const QDate OleEpoch(1899, 12, 30);
} // namespace

TDateTime DateTimeToOleDate(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const double days = static_cast<double>(OleEpoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / MsPerDay;
    // Before the epoch the fraction is subtracted, so 29 December 06:00 gives days −1 and fraction
    // 0.25, which makes −1.25.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime OleDateToDateTime(TDateTime value)
{
    const double whole = std::trunc(value);
    // fabs reads the fraction forward even for negative values: −1.25 splits into whole −1 and
    // 0.25 of a day, which is 06:00 on 29 December.
    auto ms = static_cast<qint64>(std::llround(std::fabs(value - whole) * MsPerDay));
    qint64 days = static_cast<qint64>(whole);
    if (ms >= qint64(MsPerDay)) {  // rounded up to the next midnight
        ms -= qint64(MsPerDay);
        ++days;
    }
    return QDateTime(OleEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime NowAsOleDate()
{
    return DateTimeToOleDate(QDateTime::currentDateTime());
}
