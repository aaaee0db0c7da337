#pragma once
// Dates as the stored files hold them: OLE Automation dates, the days since
// 30 December 1899 00:00 with the time of day as the fraction. Before that
// day the whole part counts back while the fraction still counts forward
// (-1.25 is 29 December 1899, 06:00).

#include <QDateTime>

using TDateTime = double;

TDateTime DateTimeToOleDate(const QDateTime &moment);
// Local time, to the millisecond.
QDateTime OleDateToDateTime(TDateTime value);
// The current local date and time.
TDateTime NowAsOleDate();
