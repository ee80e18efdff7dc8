#pragma once

#include "conversion/DetectedFile.h"
#include "conversion/MediaInfo.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace sorvane {

// The lines of a file's row in the files card, top to bottom. A line whose condition does not hold is none.
struct FileRowText {
    // The file's name, the last component of its path.
    QString name;
    // The type name, a middle dot and the size: "PNG image · 1.5 MB".
    QString typeAndSize;
    // For pictures: "4032 × 3024 pixels".
    std::optional<QString> pixels;
    // For audio and video with something to say: "44,100 Hz · 2 channels".
    std::optional<QString> media;
    // For two pages or frames or more: "12 pages / frames".
    std::optional<QString> pages;
    // The reader's remark, in full.
    std::optional<QString> note;
};

FileRowText fileRowText(const DetectedFile& file, const QLocale& locale = QLocale());

// Up to two parts joined by a middle dot: the sample rate with the locale's digit grouping and " Hz", and the
// channel count with "channel" or "channels". Empty when the file has neither.
QString mediaSummary(const MediaInfo& media, const QLocale& locale = QLocale());

} // namespace sorvane
