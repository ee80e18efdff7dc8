#include "platform/image/ImageProbe.h"

#include "platform/image/ImageFileReader.h"

#include <algorithm>
#include <map>

namespace sorvane {

namespace {

bool isFrameMarker(int marker)
{
    // Start-of-frame markers, without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The fewest bytes a Huffman-coded picture of the frame header's size could be coded in: every 8 × 8 block of
// a component takes at least one bit in the first scan that codes it (a DC difference, or a block's end), and
// some scan codes each component's blocks. Arithmetic coding (C9 to CF) has no such floor.
std::int64_t fewestCodedBytes(int marker, QByteArrayView frame)
{
    const HeaderBytes fields(frame);
    if (marker >= 0xC9 || frame.size() < 6)
        return 0;
    const std::int64_t height = fields.u16BigEndian(1);
    const std::int64_t width = fields.u16BigEndian(3);
    const int components = fields.u8(5);
    if (components < 1 || frame.size() < 6 + 3 * components)
        return 0;
    int largestHorizontal = 1;
    int largestVertical = 1;
    for (int c = 0; c < components; ++c) {
        const int sampling = fields.u8(6 + 3 * c + 1);
        largestHorizontal = std::max(largestHorizontal, sampling >> 4);
        largestVertical = std::max(largestVertical, sampling & 0x0F);
    }
    std::int64_t fewestBlocks = -1;
    for (int c = 0; c < components; ++c) {
        const int sampling = fields.u8(6 + 3 * c + 1);
        const std::int64_t columns = (width * std::max(1, sampling >> 4) + largestHorizontal - 1) / largestHorizontal;
        const std::int64_t rows = (height * std::max(1, sampling & 0x0F) + largestVertical - 1) / largestVertical;
        const std::int64_t blocks = (columns + 7) / 8 * ((rows + 7) / 8);
        fewestBlocks = fewestBlocks < 0 ? blocks : std::min(fewestBlocks, blocks);
    }
    return fewestBlocks / 8;
}

} // namespace

std::optional<ImageProbe> probeJpeg(ImageFileReader& file)
{
    const QByteArrayView start = file.bytes(0, 3);
    if (start.size() < 3 || std::uint8_t(start[0]) != 0xFF || std::uint8_t(start[1]) != 0xD8
        || std::uint8_t(start[2]) != 0xFF)
        return std::nullopt;
    ImageFrameInfo frame;
    std::optional<TiffDirectoryFacts> exif;
    std::map<int, QByteArray> profileChunks;
    bool densityFromJfif = false;
    std::int64_t offset = 2;
    bool sawFrame = false;
    while (offset < file.size()) {
        QByteArrayView marker = file.bytes(offset, 4);
        if (marker.size() < 2 || std::uint8_t(marker[0]) != 0xFF)
            break;
        const int code = std::uint8_t(marker[1]);
        if (code == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            offset += 2;
            continue;
        }
        if (code == 0xD9 || marker.size() < 4)
            break;
        const std::int64_t length = HeaderBytes(marker).u16BigEndian(2);
        if (length < 2)
            break;
        if (code == 0xDA) // start of scan: every header of interest comes before it
            break;
        const QByteArrayView segment = file.bytes(offset + 4, length - 2);
        if (segment.size() < length - 2)
            break;
        if (isFrameMarker(code) && !sawFrame && segment.size() >= 6) {
            sawFrame = true;
            frame.pixelHeight = HeaderBytes(segment).u16BigEndian(1);
            frame.pixelWidth = HeaderBytes(segment).u16BigEndian(3);
            frame.dataCanHoldPixels = file.size() >= fewestCodedBytes(code, segment);
        } else if (code == 0xE0 && segment.size() >= 12 && segment.startsWith(QByteArrayView("JFIF\0", 5))) {
            const int units = std::uint8_t(segment[7]);
            const double x = HeaderBytes(segment).u16BigEndian(8);
            const double y = HeaderBytes(segment).u16BigEndian(10);
            // Units 0 give only the aspect ratio, no physical size.
            if (units == 1 || units == 2) {
                const double perInch = units == 2 ? 2.54 : 1.0;
                frame.dpiWidth = x * perInch;
                frame.dpiHeight = y * perInch;
                densityFromJfif = true;
            }
        } else if (code == 0xE1 && !exif && segment.startsWith(QByteArrayView("Exif\0\0", 6))) {
            exif = readExif(segment);
        } else if (code == 0xE2 && segment.size() > 14 && segment.startsWith(QByteArrayView("ICC_PROFILE\0", 12))) {
            profileChunks[std::uint8_t(segment[12])] = segment.sliced(14).toByteArray();
        }
        offset += 2 + length;
    }
    if (!sawFrame)
        return std::nullopt;
    if (exif) {
        frame.orientation = exif->orientation;
        if (!densityFromJfif)
            applyTiffResolution(*exif, frame);
    }
    for (const auto& [sequence, chunk] : profileChunks)
        frame.iccProfile += chunk;
    return sharedFrameProbe(QStringLiteral("image/jpeg"), std::move(frame));
}

} // namespace sorvane
