#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The user's regional formats, read from the POSIX locale of the environment (LC_ALL,
// LC_NUMERIC, LC_TIME, LANG) at the moment of each call, without touching the process's
// global locale.
namespace RegionalFormats {

// The decimal separator of LC_NUMERIC; "." when the locale gives none or cannot be loaded.
QString decimalSeparator();
// The short date (%x) of LC_TIME.
QString shortDate(const QDate& date);
// The long time (%X) of LC_TIME.
QString longTime(const QTime& time);

} // namespace RegionalFormats
