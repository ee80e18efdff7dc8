#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace sorvane {

// A file size as the window shows it: decimal units (1 KB = 1000 bytes), whole kilobytes, megabytes with one
// decimal, larger units with two, trailing zeros dropped, in the locale's digits and decimal separator:
// "Zero KB", "1 byte", "640 bytes", "12 KB", "1.5 MB", "2 MB", "3.25 GB". A value is given in the unit where it
// stays under 1000 once rounded, so 999,999 bytes read "1 MB", not "1000 KB".
QString formattedByteCount(std::int64_t bytes, const QLocale& locale = QLocale());

} // namespace sorvane
