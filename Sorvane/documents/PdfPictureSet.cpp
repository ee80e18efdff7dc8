/*
 * Writes pictures as PDF image objects and collects their resource entries. pictureFor looks the
 * file bytes up first, then tries three ways in turn: the JPEG file as it is, the PNG's compressed
 * rows as they are, and finally the decoded pixels. The two parsers, jpegFrame and directPng, read
 * just enough of a file to describe it in the image dictionary, and turn down whatever does not
 * fit, which sends the picture on to the next way. All three share one reserved object number, so
 * a way that fails must do so before writing anything.
 */
#include "documents/PdfPictureSet.h"

#include "platform/pdf/PdfObjectWriter.h"

#include <QtEndian>

namespace sorvane {
namespace {

// What writeJpeg needs for the image dictionary; the compressed data themselves are not decoded.
struct JpegFrame {
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobeInverted = false;
};

// The frame header of a baseline or progressive JPEG file, and whether an Adobe marker says its CMYK data are
// stored inverted (as Photoshop writes them).
std::optional<JpegFrame> jpegFrame(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    JpegFrame frame;
    bool adobe = false;
    qsizetype at = 2;
    // Walks the segments from marker to marker. Four bytes are needed for each step: the marker's
    // two and the two of the length.
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return std::nullopt;
        const unsigned char marker = data[at + 1];
        // A marker may be preceded by any number of 0xFF fill bytes, so this moves on by one byte
        // and looks again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone, with no length or content after them.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const int length = (data[at + 2] << 8) | data[at + 3];
        // The length counts its own two bytes but not the marker's, so a length of 17 leaves 15
        // bytes of content and puts the next marker 19 bytes on. The check keeps the whole segment
        // inside the file before any of it is read.
        if (length < 2 || at + 2 + length > size)
            return std::nullopt;
        const unsigned char* segment = data + at + 4;
        if (marker == 0xEE && length >= 14 && std::memcmp(segment, "Adobe", 5) == 0)
            adobe = true;
        // Every start-of-frame marker but the ones for arithmetic coding, lossless and hierarchical frames that a
        // PDF reader need not decode.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Eight covers the length field and the six bytes read below: precision, height, width
            // and component count.
            if (length < 8)
                return std::nullopt;
            // writeJpeg states eight bits per component, so other precisions are turned down.
            if (segment[0] != 8)
                return std::nullopt;
            frame.height = (segment[1] << 8) | segment[2];
            frame.width = (segment[3] << 8) | segment[4];
            frame.components = segment[5];
            // The scan returns at the frame header, so the flag reflects only markers that came
            // before it.
            frame.adobeInverted = adobe && frame.components == 4;
            if (frame.width <= 0 || frame.height <= 0
                || (frame.components != 1 && frame.components != 3 && frame.components != 4))
                return std::nullopt;
            return frame;
        }
        // An unsupported kind of frame, or scan data reached before any accepted frame header,
        // ends the search.
        if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// The header values and joined data that writePng passes on; the palette is used only for colour
// type 3.
struct PngRows {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    QByteArray palette;
    QByteArray compressedRows;
};

// A PNG whose compressed rows a PDF reader decodes as they are: not interlaced, without transparency, in grey,
// RGB or a palette, at eight bits per sample or fewer. Its chunks are checked for length only; a PDF reader
// that finds corrupt data inside shows what it can, as a PNG viewer would.
std::optional<PngRows> directPng(const QByteArray& bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
    if (!bytes.startsWith(signature))
        return std::nullopt;
    PngRows rows;
    qsizetype at = 8;
    bool header = false;
    // Each chunk has 12 bytes around its content: four of length, four of type and four of
    // checksum.
    while (at + 12 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        // The loop condition keeps the right side from going below zero, and comparing before
        // adding means a huge length cannot overflow the position.
        if (length > static_cast<quint32>(bytes.size() - at - 12))
            return std::nullopt;
        const char* content = bytes.constData() + at + 8;
        if (type == "IHDR") {
            if (length < 13)
                return std::nullopt;
            rows.width = static_cast<int>(qFromBigEndian<quint32>(content));
            rows.height = static_cast<int>(qFromBigEndian<quint32>(content + 4));
            rows.bitDepth = static_cast<unsigned char>(content[8]);
            rows.colorType = static_cast<unsigned char>(content[9]);
            const int compression = static_cast<unsigned char>(content[10]);
            const int filter = static_cast<unsigned char>(content[11]);
            const int interlace = static_cast<unsigned char>(content[12]);
            // A size above the range of int turns negative in the conversion and is turned down
            // here along with zero.
            if (rows.width <= 0 || rows.height <= 0 || compression != 0 || filter != 0 || interlace != 0)
                return std::nullopt;
            const bool grey = rows.colorType == 0 && (rows.bitDepth == 1 || rows.bitDepth == 2 || rows.bitDepth == 4 || rows.bitDepth == 8);
            const bool rgb = rows.colorType == 2 && rows.bitDepth == 8;
            const bool indexed = rows.colorType == 3 && (rows.bitDepth == 1 || rows.bitDepth == 2 || rows.bitDepth == 4 || rows.bitDepth == 8);
            if (!grey && !rgb && !indexed)
                return std::nullopt;
            header = true;
        } else if (type == "PLTE") {
            rows.palette = QByteArray(content, length);
        } else if (type == "tRNS") {
            // Transparency cannot travel with the rows, so the picture goes on to writeBitmap,
            // which can write a soft mask.
            return std::nullopt;
        } else if (type == "IDAT") {
            // A PNG may split one zlib stream over several chunks; joined in file order, they form
            // the single stream a Flate filter expects.
            rows.compressedRows.append(content, length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    // An indexed picture needs whole palette entries of three bytes each, because writePng derives
    // the highest index from the size.
    if (!header || rows.compressedRows.isEmpty() || (rows.colorType == 3 && (rows.palette.isEmpty() || rows.palette.size() % 3 != 0)))
        return std::nullopt;
    return rows;
}

void appendSize(QByteArray& entries, int width, int height)
{
    entries.append("/Type/XObject/Subtype/Image/Width ");
    PdfObjectWriter::appendInteger(entries, width);
    entries.append("/Height ");
    PdfObjectWriter::appendInteger(entries, height);
}

} // namespace

PdfPictureSet::PdfPictureSet(PdfObjectWriter& writer)
    : m_writer(writer)
{
}

QByteArray PdfPictureSet::pictureFor(const QByteArray& fileBytes, const QImage& decoded)
{
    // Failures are remembered too, as an empty name, so the same unusable bytes are not tried
    // again.
    if (const auto found = m_names.constFind(fileBytes); found != m_names.constEnd())
        return found.value();
    const int number = m_writer.reserve();
    QByteArray name;
    // The order matters: the bitmap comes last because it gives up the file's own compression. The
    // file is decoded here only if the caller brought no bitmap.
    if (writeJpeg(number, fileBytes) || writePng(number, fileBytes)
        || writeBitmap(number, decoded.isNull() ? QImage::fromData(fileBytes) : decoded)) {
        // The count includes failed pictures, so names can skip a number but never repeat: after
        // one failure, the next picture is Im2.
        name = "Im" + QByteArray::number(m_names.size() + 1);
        PdfObjectWriter::appendName(m_entries, name);
        m_entries.append(' ');
        PdfObjectWriter::appendInteger(m_entries, number);
        m_entries.append(" 0 R");
    } else {
        // The number was taken; an empty object keeps the cross-reference table whole.
        m_writer.writeObject(number, "null");
    }
    m_names.insert(fileBytes, name);
    return name;
}

bool PdfPictureSet::writeJpeg(int number, const QByteArray& bytes)
{
    const std::optional<JpegFrame> frame = jpegFrame(bytes);
    if (!frame)
        return false;
    QByteArray entries;
    appendSize(entries, frame->width, frame->height);
    entries.append(frame->components == 1 ? "/ColorSpace/DeviceGray" : frame->components == 3 ? "/ColorSpace/DeviceRGB" : "/ColorSpace/DeviceCMYK");
    entries.append("/BitsPerComponent 8/Filter/DCTDecode");
    // Inverted data store full ink as 0, so the reversed ranges turn each of the four components
    // round when the picture is read.
    if (frame->adobeInverted)
        entries.append("/Decode[1 0 1 0 1 0 1 0]");
    m_writer.writeStream(number, entries, bytes, PdfObjectWriter::Compression::asGiven);
    return true;
}

bool PdfPictureSet::writePng(int number, const QByteArray& bytes)
{
    const std::optional<PngRows> png = directPng(bytes);
    if (!png)
        return false;
    QByteArray entries;
    appendSize(entries, png->width, png->height);
    int colors = 1;
    if (png->colorType == 0) {
        entries.append("/ColorSpace/DeviceGray");
    } else if (png->colorType == 2) {
        entries.append("/ColorSpace/DeviceRGB");
        colors = 3;
    } else {
        entries.append("/ColorSpace[/Indexed/DeviceRGB ");
        // PDF wants the highest index, not the number of colours: a palette of 768 bytes holds 256
        // colours and gives 255.
        PdfObjectWriter::appendInteger(entries, png->palette.size() / 3 - 1);
        entries.append('<');
        entries.append(png->palette.toHex());
        entries.append(">]");
    }
    entries.append("/BitsPerComponent ");
    PdfObjectWriter::appendInteger(entries, png->bitDepth);
    // PNG's rows are zlib data with a filter byte before each row: Flate with the PNG predictors.
    entries.append("/Filter/FlateDecode/DecodeParms<</Predictor 15/Colors ");
    // The predictor finds the row length from colours, bits and columns, so these must match the
    // PNG header; wrong values would misplace the filter bytes.
    PdfObjectWriter::appendInteger(entries, colors);
    entries.append("/BitsPerComponent ");
    PdfObjectWriter::appendInteger(entries, png->bitDepth);
    entries.append("/Columns ");
    PdfObjectWriter::appendInteger(entries, png->width);
    entries.append(">>");
    m_writer.writeStream(number, entries, png->compressedRows, PdfObjectWriter::Compression::asGiven);
    return true;
}

bool PdfPictureSet::writeBitmap(int number, const QImage& bitmap)
{
    if (bitmap.isNull())
        return false;
    const bool alpha = bitmap.hasAlphaChannel();
    // Both formats have a fixed byte order in memory, red first, whatever the platform. RGBA8888
    // also keeps colours unmultiplied by alpha, as a soft mask without a matte expects.
    const QImage pixels = bitmap.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int width = pixels.width();
    const int height = pixels.height();
    QByteArray colors;
    colors.reserve(static_cast<qsizetype>(width) * height * 3);
    QByteArray opacity;
    bool translucent = false;
    for (int y = 0; y < height; ++y) {
        const uchar* line = pixels.constScanLine(y);
        if (!alpha) {
            // Scan lines are padded to four bytes, so only the pixels are copied: a row 5 wide has
            // 15 bytes of colour in a line of 16.
            colors.append(reinterpret_cast<const char*>(line), static_cast<qsizetype>(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            colors.append(reinterpret_cast<const char*>(line + 4 * x), 3);
            opacity.append(static_cast<char>(line[4 * x + 3]));
            // An alpha channel alone does not call for a mask; one pixel that is not fully opaque
            // does.
            translucent = translucent || line[4 * x + 3] != 0xFF;
        }
    }
    QByteArray entries;
    appendSize(entries, width, height);
    entries.append("/ColorSpace/DeviceRGB/BitsPerComponent 8");
    if (translucent) {
        const int mask = m_writer.reserve();
        QByteArray maskEntries;
        appendSize(maskEntries, width, height);
        maskEntries.append("/ColorSpace/DeviceGray/BitsPerComponent 8");
        m_writer.writeStream(mask, maskEntries, opacity);
        entries.append("/SMask ");
        PdfObjectWriter::appendInteger(entries, mask);
        entries.append(" 0 R");
    }
    m_writer.writeStream(number, entries, colors);
    return true;
}

} // namespace sorvane
