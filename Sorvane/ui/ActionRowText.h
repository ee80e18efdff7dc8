#pragma once

#include "conversion/OutputFormat.h"

#include <QLocale>
#include <QString>

#include <cstdint>

namespace sorvane {

// The word that ends the estimate line: the outputs are on disk, or only measured in memory, or, for audio and
// video, only estimated.
enum class EstimateWord { saved, estimated, prepared };

// "saved" once results are listed, else "estimated" for a batch with audio or video, else "prepared".
EstimateWord estimateWord(bool hasResults, bool includesMedia);

// "3 output files · 1.5 MB prepared", "1 output file · 12 KB saved".
QString estimateLine(std::int64_t outputCount, std::int64_t byteCount, EstimateWord word,
    const QLocale& locale = QLocale());

// Shown under the estimate of an audio or video batch until it is converted.
QString mediaEstimateNote();

// Shown beside a spinner while the estimate is being worked out.
QString preparingEstimateText();

// An entry of the output format picker: the name, two spaces, a dot and the extension, "JPEG  .jpg".
QString formatPickerTitle(OutputFormat format);

} // namespace sorvane
