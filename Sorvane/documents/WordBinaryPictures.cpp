#include "documents/WordBinaryPictures.h"

#include "documents/DOCXPackageRichText.h"

#include <QImage>

namespace sorvane {

namespace {

constexpr qsizetype pictureHeaderSize = 0x44;
constexpr std::uint16_t namedPictureMapping = 0x0066;
constexpr qsizetype recordHeaderSize = 8;
constexpr std::uint16_t shapeContainer = 0xF004;
constexpr std::uint16_t blipStoreEntry = 0xF007;
constexpr qsizetype blipStoreEntryFixedSize = 36;
constexpr std::uint16_t jpegBlip = 0xF01D;
constexpr std::uint16_t pngBlip = 0xF01E;
constexpr std::uint16_t cmykJpegBlip = 0xF02A;

// The picture file inside a picture record: after one or two 16-byte identifiers (an odd instance has two)
// and a tag byte. Other kinds of picture (metafiles, device-independent bitmaps, TIFF) give none.
std::optional<QByteArray> blipFile(const LittleEndianBytes& records, qsizetype at)
{
    const std::uint16_t instance = records.u16(at) >> 4;
    const std::uint16_t type = records.u16(at + 2);
    const qsizetype length = records.u32(at + 4);
    if (type != jpegBlip && type != pngBlip && type != cmykJpegBlip)
        return std::nullopt;
    const qsizetype header = 16 * ((instance & 1) != 0 ? 2 : 1) + 1;
    if (length < header)
        throw MalformedBinaryError("picture record too small");
    const QByteArrayView file = records.slice(at + recordHeaderSize + header, length - header);
    return QByteArray(file.data(), file.size());
}

} // namespace

std::optional<WordBinaryPicture> readWordPicture(const LittleEndianBytes& data, std::uint32_t offset)
{
    // The picture header: its whole size, its own size, the mapping mode, then the goal size in twips and
    // the scaling in tenths of a percent.
    const qsizetype total = data.u32(offset);
    const LittleEndianBytes picture(data.slice(offset, total));
    if (picture.u16(4) != pictureHeaderSize)
        throw MalformedBinaryError("picture header of odd size");
    const double goalWidth = picture.i16(28);
    const double goalHeight = picture.i16(30);
    const double scaleX = picture.u16(32);
    const double scaleY = picture.u16(34);
    qsizetype at = pictureHeaderSize;
    if (picture.u16(6) == namedPictureMapping)
        at += 1 + picture.u8(at);

    // The shape's container, then the picture store entries; the first PNG or JPEG among them is the picture.
    std::optional<QByteArray> file;
    while (!file && picture.holds(at, recordHeaderSize)) {
        const std::uint16_t type = picture.u16(at + 2);
        const qsizetype length = picture.u32(at + 4);
        if (!picture.holds(at + recordHeaderSize, length))
            throw MalformedBinaryError("drawing record outside the picture");
        if (type == blipStoreEntry) {
            const qsizetype nameLength = picture.u8(at + recordHeaderSize + 33);
            const qsizetype blipAt = at + recordHeaderSize + blipStoreEntryFixedSize + nameLength;
            if (blipAt + recordHeaderSize <= at + recordHeaderSize + length)
                file = blipFile(picture, blipAt);
        } else if (type != shapeContainer) {
            file = blipFile(picture, at);
        }
        at += recordHeaderSize + length;
    }
    if (!file)
        return std::nullopt;
    const QImage image = DOCXPackage::decodePicture(*file);
    if (image.isNull())
        return std::nullopt;

    // The goal size scaled; a picture that states none is shown at its own size.
    QSizeF size(goalWidth * scaleX / 1000.0 / 20.0, goalHeight * scaleY / 1000.0 / 20.0);
    if (!(size.width() > 0) || !(size.height() > 0))
        size = DOCXPackage::naturalSize(image);
    return WordBinaryPicture{*file, size, image};
}

} // namespace sorvane
