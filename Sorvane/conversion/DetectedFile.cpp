/*
 * Builds the description of one identified input: it draws a fresh random id and stores every
 * argument unchecked, so agreement between kind, formats and media rests with whoever constructs
 * the value.
 */
#include "conversion/DetectedFile.h"

#include <utility>

namespace sorvane {

DetectedFile::DetectedFile(FileUrl url_, InputKind kind_, QString typeName_, std::int64_t byteCount_,
    std::int64_t pageCount_, std::optional<QSizeF> pixelSize_, std::vector<OutputFormat> formats_,
    std::optional<QString> note_, std::optional<MediaInfo> media_)
    : id(Uuid::random())
    , url(std::move(url_))
    , kind(kind_)
    , typeName(std::move(typeName_))
    , byteCount(byteCount_)
    , pageCount(pageCount_)
    , pixelSize(pixelSize_)
    , formats(std::move(formats_))
    , note(std::move(note_))
    , media(std::move(media_))
{
}

} // namespace sorvane
