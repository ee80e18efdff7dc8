#include "conversion/MediaInfo.h"

#include "platform/NumberFormat.h"

#include <cmath>

namespace sorvane {

namespace {

// Two digits with a leading zero, for the minutes and seconds after the first field.
QString twoDigits(std::int64_t value)
{
    QString text = formatIntegerText(value);
    if (text.size() < 2)
        text.prepend(u'0');
    return text;
}

} // namespace

QString MediaInfo::durationText() const
{
    // 2^63 is the first double that no longer fits a signed 64-bit count of seconds.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(duration) || duration < 0 || duration >= limit)
        return QStringLiteral("Unknown duration");
    // std::round rounds halves away from zero; negative zero becomes 0.
    const auto seconds = static_cast<std::int64_t>(std::round(duration));
    // The hours are written in full even when they do not fit 32 bits, rather than wrapping around.
    if (seconds < 3600)
        return formatIntegerText(seconds / 60) + u':' + twoDigits(seconds % 60);
    return formatIntegerText(seconds / 3600) + u':' + twoDigits((seconds / 60) % 60) + u':' + twoDigits(seconds % 60);
}

} // namespace sorvane
