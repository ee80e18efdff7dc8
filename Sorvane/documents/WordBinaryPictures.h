#pragma once

// Inline pictures of Word 97-2003 binary documents. A picture character of the text names, through its
// character properties, a place in the Data stream where the picture's header (its goal size and scaling)
// is followed by its drawing records and the picture file itself. Only PNG and JPEG files are taken, with
// their bytes unchanged, as the Word package import keeps them.

#include "documents/CompoundFile.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace sorvane {

struct WordBinaryPicture {
    // The PNG or JPEG file as the document holds it.
    QByteArray fileBytes;
    // The size it is shown at, in points.
    QSizeF size;
    // The file decoded (within the picture limit), for the attachment to show.
    QImage image;
};

// The picture at the offset of the Data stream; none when it holds no PNG or JPEG picture, or one that does
// not decode within the picture limit. Throws MalformedBinaryError when the structures there do not fit the
// stream.
std::optional<WordBinaryPicture> readWordPicture(const LittleEndianBytes& data, std::uint32_t offset);

} // namespace sorvane
