#pragma once

#include "conversion/InputKind.h"
#include "conversion/MediaInfo.h"
#include "conversion/OutputFormat.h"
#include "platform/FileUrl.h"
#include "platform/Uuid.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane {

// One identified input file, as the picture, document or media reader described it.
struct DetectedFile {
    // Every construction makes a new id, so identifying the same file twice gives two different values.
    DetectedFile(FileUrl url, InputKind kind, QString typeName, std::int64_t byteCount, std::int64_t pageCount,
        std::optional<QSizeF> pixelSize, std::vector<OutputFormat> formats, std::optional<QString> note,
        std::optional<MediaInfo> media = std::nullopt);

    // The value's identity in lists.
    Uuid id;
    // The original file.
    FileUrl url;
    InputKind kind;
    // The type as shown to the user and used in messages ("PDF", "Word Document (DOCX)", "JPEG image").
    QString typeName;
    // The file's size in bytes at identification.
    std::int64_t byteCount;
    // Pages of a PDF, frames of a picture, 1 for the other documents.
    std::int64_t pageCount;
    // The pixel size of a picture as displayed; none for the other kinds.
    std::optional<QSizeF> pixelSize;
    // The formats this file can be converted to, in the reader's order.
    std::vector<OutputFormat> formats;
    // A remark shown with the file; none when there is nothing to say.
    std::optional<QString> note;
    // The inspection result of an audio or video file; the only field that is replaced after construction.
    std::optional<MediaInfo> media;
};

} // namespace sorvane
