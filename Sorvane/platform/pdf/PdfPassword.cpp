#include "platform/pdf/PdfPassword.h"

#include <poppler/goo/GooString.h>
#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QFile>

#include <array>
#include <memory>
#include <optional>

namespace sorvane::PdfPassword {

namespace {

// The standard security handler's revision as the trailer's /Encrypt dictionary states it. A document that
// did not open for want of a password still has its cross-reference table and trailer.
int revisionOf(const PDFDoc& document)
{
    XRef* const xref = document.getXRef();
    if (!xref)
        return 0;
    const Object encrypt = xref->getTrailerDict()->dictLookup("Encrypt");
    if (!encrypt.isDict())
        return 0;
    const Object revision = encrypt.dictLookup("R");
    return revision.isInt() ? revision.getInt() : 0;
}

// The characters of PDFDocEncoding's codes 0x18 to 0x1F and 0x80 to 0xA0 that differ from Latin-1 (ISO 32000,
// annex D); 0 where a code stands for no character.
constexpr std::array<char16_t, 8> lowCodes{0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char16_t, 33> highCodes{
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

std::optional<char> pdfDocCode(char16_t character)
{
    if ((character >= 0x20 && character <= 0x7E) || character == 0x09 || character == 0x0A || character == 0x0D)
        return static_cast<char>(character);
    if (character >= 0xA1 && character <= 0xFF && character != 0xAD)
        return static_cast<char>(character);
    for (size_t i = 0; i < lowCodes.size(); ++i)
        if (lowCodes[i] == character)
            return static_cast<char>(0x18 + i);
    for (size_t i = 0; i < highCodes.size(); ++i)
        if (highCodes[i] != 0 && highCodes[i] == character)
            return static_cast<char>(0x80 + i);
    return std::nullopt;
}

std::optional<QByteArray> pdfDocEncoded(const QString& password)
{
    QByteArray bytes;
    bytes.reserve(password.size());
    for (const QChar character : password) {
        const std::optional<char> code = pdfDocCode(character.unicode());
        if (!code)
            return std::nullopt;
        bytes += *code;
    }
    return bytes;
}

} // namespace

int securityRevision(const QString& path)
{
    const PDFDoc document(std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
    return revisionOf(document);
}

int securityRevisionOfData(const QByteArray& data)
{
    // The document takes the stream, which reads the bytes in place while it lives.
    auto stream = std::make_unique<MemStream>(data.constData(), 0, data.size(), Object(objNull));
    const PDFDoc document(stream.release());
    return revisionOf(document);
}

std::vector<QByteArray> forms(const QString& password, int securityRevision)
{
    std::vector<QByteArray> candidates{password.toUtf8()};
    if (securityRevision >= 2 && securityRevision <= 4)
        if (const std::optional<QByteArray> encoded = pdfDocEncoded(password); encoded && *encoded != candidates.front())
            candidates.push_back(*encoded);
    return candidates;
}

} // namespace sorvane::PdfPassword
