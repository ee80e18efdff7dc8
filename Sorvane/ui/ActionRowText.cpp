/*
 * Builds the wording of the action row and the format picker from the arguments alone, without
 * keeping any state.
 */
#include "ui/ActionRowText.h"

#include "ui/ByteCountFormat.h"

namespace sorvane {

// The first test outranks the media one: a video batch whose outputs are saved reads "saved", and
// "estimated" only before that.
EstimateWord estimateWord(bool hasResults, bool includesMedia)
{
    if (hasResults)
        return EstimateWord::saved;
    return includesMedia ? EstimateWord::estimated : EstimateWord::prepared;
}

QString estimateLine(std::int64_t outputCount, std::int64_t byteCount, EstimateWord word, const QLocale& locale)
{
    QString wordText;
    switch (word) {
    case EstimateWord::saved:
        wordText = QStringLiteral("saved");
        break;
    case EstimateWord::estimated:
        wordText = QStringLiteral("estimated");
        break;
    case EstimateWord::prepared:
        wordText = QStringLiteral("prepared");
        break;
    }
    // The count is a plain decimal integer, without the locale's grouping.
    const QString files = outputCount == 1 ? QStringLiteral(" output file") : QStringLiteral(" output files");
    // For 1234 files the line starts "1234 output files", and a count of 0 takes the plural too;
    // only the byte count is given the locale.
    return QString::number(outputCount) + files
        + QStringLiteral(" \u00B7 ") + formattedByteCount(byteCount, locale) + u' ' + wordText;
}

QString mediaEstimateNote()
{
    return QStringLiteral("Estimate varies with the content. The full file is converted only when you click Convert.");
}

QString preparingEstimateText()
{
    return QStringLiteral("Preparing output size\u2026");
}

QString formatPickerTitle(OutputFormat format)
{
    return displayName(format) + QStringLiteral("  .") + fileExtension(format);
}

} // namespace sorvane
