/*
 * Turns a detected file into the texts of its row without touching any widget. The name and the
 * type line are always filled in; the others stay unset unless the file has something to show
 * there, and that is what hides them in the row.
 */
#include "ui/FileRowText.h"

#include "ui/ByteCountFormat.h"

#include <QStringList>

#include <cmath>

namespace sorvane {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// The integer part, toward zero; none for a value that is no number.
std::optional<long long> integerPart(double value)
{
    // Casting a double beyond the range of long long is undefined, so the bound keeps well inside
    // it. A width of 4032.7 gives 4032.
    if (!std::isfinite(value) || std::fabs(value) > 9e15)
        return std::nullopt;
    return static_cast<long long>(std::trunc(value));
}

} // namespace

FileRowText fileRowText(const DetectedFile& file, const QLocale& locale)
{
    FileRowText text;
    text.name = file.url.lastPathComponent();
    text.typeAndSize = file.typeName + separator + formattedByteCount(file.byteCount, locale);
    if (file.pixelSize) {
        const std::optional<long long> width = integerPart(file.pixelSize->width());
        const std::optional<long long> height = integerPart(file.pixelSize->height());
        // One unusable side drops the whole line, so half a size is never shown.
        if (width && height)
            text.pixels = QString::number(*width) + QStringLiteral(" \u00D7 ") + QString::number(*height)
                + QStringLiteral(" pixels");
    }
    if (file.media) {
        const QString summary = mediaSummary(*file.media, locale);
        if (!summary.isEmpty())
            text.media = summary;
    }
    // A count of 1 gives no line; 2 gives "2 pages / frames".
    if (file.pageCount >= 2)
        text.pages = QString::number(file.pageCount) + QStringLiteral(" pages / frames");
    text.note = file.note;
    return text;
}

QString mediaSummary(const MediaInfo& media, const QLocale& locale)
{
    QStringList parts;
    // A rate below 1 would be cut to "0 Hz", so it is left out.
    if (media.audioSampleRate >= 1)
        parts.append(locale.toString(static_cast<qlonglong>(media.audioSampleRate)) + QStringLiteral(" Hz"));
    if (media.audioChannels > 0)
        parts.append(QString::number(media.audioChannels)
            + (media.audioChannels == 1 ? QStringLiteral(" channel") : QStringLiteral(" channels")));
    return parts.join(separator);
}

} // namespace sorvane
