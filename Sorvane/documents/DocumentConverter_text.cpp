#include "documents/DocumentConverter.h"

#include <QStringDecoder>

namespace sorvane::DocumentConverter {
namespace {

struct ChosenEncoding {
    QStringConverter::Encoding encoding;
    qsizetype markLength;
};

ChosenEncoding chooseEncoding(QByteArrayView bytes)
{
    const auto startsWith = [bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < static_cast<qsizetype>(mark.size()))
            return false;
        qsizetype index = 0;
        for (const unsigned char byte : mark)
            if (static_cast<unsigned char>(bytes[index++]) != byte)
                return false;
        return true;
    };
    // The four-byte marks come first: FF FE 00 00 begins like the UTF-16 little-endian mark.
    if (startsWith({0xFF, 0xFE, 0x00, 0x00}))
        return {QStringConverter::Utf32LE, 4};
    if (startsWith({0x00, 0x00, 0xFE, 0xFF}))
        return {QStringConverter::Utf32BE, 4};
    if (startsWith({0xFF, 0xFE}))
        return {QStringConverter::Utf16LE, 2};
    if (startsWith({0xFE, 0xFF}))
        return {QStringConverter::Utf16BE, 2};
    // A UTF-8 mark says nothing about the text either; leaving it in would hide an HTML page behind U+FEFF.
    if (startsWith({0xEF, 0xBB, 0xBF}))
        return {QStringConverter::Utf8, 3};
    return {QStringConverter::Utf8, 0};
}

} // namespace

std::optional<QString> decodeText(QByteArrayView bytes)
{
    const ChosenEncoding chosen = chooseEncoding(bytes);
    const QByteArrayView body = bytes.sliced(chosen.markLength);
    const qsizetype unit = chosen.encoding == QStringConverter::Utf32LE || chosen.encoding == QStringConverter::Utf32BE
                               ? 4
                           : chosen.encoding == QStringConverter::Utf8 ? 1
                                                                         : 2;
    if (body.size() % unit != 0)
        return std::nullopt;
    // Stateless: an incomplete sequence at the end is an error, not something to wait for. A second mark after
    // the first one is text and stays.
    QStringDecoder decoder(chosen.encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    // The UTF-16 decoder lets lone surrogates through; they are no characters of any encoding.
    if (!text.isValidUtf16())
        return std::nullopt;
    return text;
}

std::optional<QString> decodeTextPrefix(QByteArrayView bytes, HeadEnding ending)
{
    // A character cut off at the end is only possible when the head stops before the end of the file.
    const qsizetype allowance = ending == HeadEnding::truncated ? std::min<qsizetype>(4, bytes.size()) : 0;
    for (qsizetype dropped = 0; dropped <= allowance; ++dropped)
        if (std::optional<QString> text = decodeText(bytes.first(bytes.size() - dropped)))
            return text;
    return std::nullopt;
}

bool containsControlCharacters(QStringView text)
{
    // Scalars at or below 31 are single UTF-16 units, so walking the units finds exactly those scalars.
    for (const QChar character : text) {
        const char16_t value = character.unicode();
        if (value <= 31 && value != 9 && value != 10 && value != 12 && value != 13)
            return true;
    }
    return false;
}

} // namespace sorvane::DocumentConverter
