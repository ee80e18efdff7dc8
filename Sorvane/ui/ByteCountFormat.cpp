/*
 * Divides by 1000 until the rounded value is below 1000, then writes it in that unit with the
 * locale's digits.
 */
#include "ui/ByteCountFormat.h"

#include <array>
#include <cmath>

namespace sorvane {

namespace {

struct Unit {
    QStringView name;
    int decimals;
};

constexpr std::array<Unit, 6> units{{
    {u"KB", 0},
    {u"MB", 1},
    {u"GB", 2},
    {u"TB", 2},
    {u"PB", 2},
    {u"EB", 2},
}};

QString withoutTrailingZeros(QString number, const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    if (!number.contains(point))
        return number;
    while (number.endsWith(locale.zeroDigit()))
        number.chop(locale.zeroDigit().size());
    if (number.endsWith(point))
        number.chop(point.size());
    return number;
}

} // namespace

QString formattedByteCount(std::int64_t bytes, const QLocale& locale)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // Sizes are never negative in practice; the magnitude is formatted and the sign put before it.
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // As a double, even the least 64-bit value has a magnitude; negating the integer would
    // overflow.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        const QString count = locale.toString(static_cast<qlonglong>(magnitude));
        return sign + count + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    double value = magnitude;
    for (std::size_t index = 0; index < units.size(); ++index) {
        value /= 1000;
        const Unit& unit = units[index];
        const double scale = std::pow(10.0, unit.decimals);
        // The next unit starts from the unrounded value: 1,249,600 bytes round to 1250 KB but read
        // 1.2 MB, where dividing the rounded figure would give 1.3.
        const double rounded = std::round(value * scale) / scale;
        // The last unit takes whatever is left, so the loop always returns.
        if (rounded < 1000 || index + 1 == units.size()) {
            const QString number = withoutTrailingZeros(locale.toString(rounded, 'f', unit.decimals), locale);
            return sign + number + u' ' + unit.name.toString();
        }
    }
    return {};
}

} // namespace sorvane
