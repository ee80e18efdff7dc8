#include "platform/image/ImageProbe.h"

#include "platform/image/ImageFileReader.h"

namespace sorvane {

namespace {

constexpr qsizetype tgaHeaderSize = 18;
constexpr qsizetype tgaFooterSize = 26;

bool knownTgaImageType(int type)
{
    // Colour-mapped, true-colour and grey, each plain or run-length encoded.
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

ImageProbe stillProbe(QString typeIdentifier, std::int64_t width, std::int64_t height)
{
    ImageFrameInfo frame;
    frame.pixelWidth = width;
    frame.pixelHeight = height;
    return sharedFrameProbe(std::move(typeIdentifier), std::move(frame));
}

} // namespace

// A TGA file has no signature at its start, so its whole header has to hold together before the file counts as
// one: text never does, since its second and third bytes would have to be control characters. Qt's reader here
// opens only uncompressed true-colour pictures of the second version of the format (the one with the
// "TRUEVISION-XFILE" footer); others are left alone rather than named a picture that cannot be converted.
std::optional<ImageProbe> probeTga(ImageFileReader& file)
{
    if (file.size() < tgaHeaderSize + tgaFooterSize)
        return std::nullopt;
    const QByteArray header = file.bytes(0, tgaHeaderSize).toByteArray();
    const HeaderBytes fields(header);
    if (header.size() < tgaHeaderSize)
        return std::nullopt;
    const int idLength = std::uint8_t(header[0]);
    const int colourMapType = std::uint8_t(header[1]);
    const int imageType = std::uint8_t(header[2]);
    const std::uint32_t colourMapLength = fields.u16(5);
    const int colourMapEntryBits = std::uint8_t(header[7]);
    const std::int64_t width = fields.u16(12);
    const std::int64_t height = fields.u16(14);
    const int pixelBits = std::uint8_t(header[16]);
    const int descriptor = std::uint8_t(header[17]);
    if ((colourMapType != 0 && colourMapType != 1) || !knownTgaImageType(imageType) || width < 1 || height < 1)
        return std::nullopt;
    const bool colourMapped = imageType == 1 || imageType == 9;
    if (colourMapped != (colourMapType == 1))
        return std::nullopt;
    std::int64_t colourMapBytes = 0;
    if (colourMapType == 1) {
        if (colourMapEntryBits != 15 && colourMapEntryBits != 16 && colourMapEntryBits != 24
            && colourMapEntryBits != 32)
            return std::nullopt;
        colourMapBytes = std::int64_t(colourMapLength) * ((colourMapEntryBits + 7) / 8);
    }
    const bool grey = imageType == 3 || imageType == 11;
    const bool saneDepth = colourMapped ? pixelBits == 8 || pixelBits == 16
                           : grey       ? pixelBits == 8 || pixelBits == 16
                                        : pixelBits == 15 || pixelBits == 16 || pixelBits == 24 || pixelBits == 32;
    // Bits 6 and 7 of the descriptor (interleaving) are zero in every file still written; the low four count
    // alpha bits, which cannot exceed the pixel's own.
    if (!saneDepth || (descriptor & 0xC0) != 0 || (descriptor & 0x0F) > pixelBits)
        return std::nullopt;
    const QByteArrayView footer = file.bytes(file.size() - 18, 18);
    if (footer != QByteArrayView("TRUEVISION-XFILE.\0", 18))
        return std::nullopt;
    // Uncompressed pixels are all there, between the header and the footer.
    const std::int64_t pixelBytes = width * height * ((pixelBits + 7) / 8);
    if (imageType != 2
        || tgaHeaderSize + idLength + colourMapBytes + pixelBytes + tgaFooterSize > file.size())
        return std::nullopt;
    return stillProbe(QStringLiteral("image/x-tga"), width, height);
}

// WBMP has no signature either: its type and fixed header are zero bytes, then width and height in bytes of
// seven bits each, then exactly one bit per pixel, rows padded to a byte. The size has to match to the byte.
std::optional<ImageProbe> probeWbmp(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 12).toByteArray();
    if (header.size() < 4 || header[0] != 0 || header[1] != 0)
        return std::nullopt;
    qsizetype at = 2;
    std::int64_t sides[2] = {0, 0};
    for (std::int64_t& side : sides) {
        // Four bytes of seven bits reach far past any picture the limits let through.
        for (int digits = 0;; ++digits) {
            if (at >= header.size() || digits == 4)
                return std::nullopt;
            const int byte = std::uint8_t(header[at++]);
            // A leading zero digit is padding no writer produces; it is not taken for a WBMP.
            if (digits == 0 && byte == 0x80)
                return std::nullopt;
            side = (side << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                break;
        }
        if (side < 1)
            return std::nullopt;
    }
    if (at + (sides[0] + 7) / 8 * sides[1] != file.size())
        return std::nullopt;
    return stillProbe(QStringLiteral("image/vnd.wap.wbmp"), sides[0], sides[1]);
}

} // namespace sorvane
