#include "wordpackage/ZipDirectory.h"

#include "platform/ConversionError.h"
#include "platform/LittleEndianReader.h"
#include "wordpackage/DOCXPackage.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace sorvane::DOCXPackage {

namespace {

// The end record may be followed by a comment of up to 65535 bytes, so it starts no earlier than this
// before the end of the archive.
constexpr qsizetype endRecordSearchSpan = endRecordSize + 65535;
constexpr std::uint32_t maximumEntries = 9999;

[[noreturn]] void refuse(const char* message)
{
    throw ConversionError(QString::fromUtf8(message));
}

const char* const splitMessage = "Split Word archives are not supported.";
const char* const complexMessage = "This Word archive is too complex or malformed.";
const char* const malformedMessage = "The Word archive directory is malformed.";
const char* const unsupportedMessage = "Encrypted, symbolic-link, or ZIP64 Word archives are not supported.";
const char* const unsafePathMessage = "This Word archive contains an unsafe or duplicate path.";
const char* const lengthMessage = "The Word archive directory length is invalid.";

// ZIP fields are read through the shared reader; one outside the buffer is the standard range error.
using ZipBytes = LittleEndianReader<std::out_of_range>;

// The highest position holding an end record whose comment ends exactly at the end of the bytes.
std::optional<qsizetype> findEndRecord(QByteArrayView bytes)
{
    const qsizetype length = bytes.size();
    const qsizetype lowest = std::max<qsizetype>(0, length - endRecordSearchSpan);
    for (qsizetype position = length - endRecordSize; position >= lowest; --position) {
        if (readUInt32LE(bytes, position) == endRecordSignature
            && position + endRecordSize + readUInt16LE(bytes, position + 20) == length)
            return position;
    }
    return std::nullopt;
}

// Names are decoded exactly as stored: a leading byte-order mark stays part of the name, and any byte
// sequence that is not UTF-8 (overlong forms and surrogates included) makes the name unsafe.
std::optional<QString> decodeName(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString name = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

bool isUnsafePath(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return true;
    const QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(pieces.begin(), pieces.end(), [](const QString& piece) { return piece == QLatin1String(".."); });
}

// The path the file system would give the name: "a//b" and "./a/b" are both "a/b". Only the pieces are
// compared, so names that differ in their Unicode normalisation stay apart, as they do on a Linux file system.
QString normalisedPath(const QString& name)
{
    QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    pieces.removeAll(QStringLiteral("."));
    return pieces.join(QLatin1Char('/'));
}

} // namespace

void refuseAsExpandingBeyondLimit()
{
    throw ConversionError(QStringLiteral("This Word archive expands beyond the 256 MB document-processing limit."));
}

std::uint16_t readUInt16LE(QByteArrayView bytes, qsizetype offset)
{
    return ZipBytes(bytes).u16(offset);
}

std::uint32_t readUInt32LE(QByteArrayView bytes, qsizetype offset)
{
    return ZipBytes(bytes).u32(offset);
}

std::optional<ZipDirectory> ZipDirectory::read(QByteArrayView bytes)
{
    if (bytes.size() < endRecordSize)
        return std::nullopt;
    const std::optional<qsizetype> found = findEndRecord(bytes);
    if (!found)
        return std::nullopt;
    const qsizetype end = *found;

    // A reader that does not insist on the comment length ending the file takes the last end-record signature
    // it meets; a second one above ours could show it a different directory. Only a signature with room for a
    // whole record after it can be read as one: the bytes of our own record's fields may spell a signature
    // (a directory at offset 0x06054B50, say) without being anything but numbers.
    for (qsizetype position = end + 1; position <= bytes.size() - endRecordSize; ++position) {
        if (readUInt32LE(bytes, position) == endRecordSignature)
            refuse(complexMessage);
    }

    for (qsizetype offset = end + 4; offset < end + 8; ++offset) {
        if (ZipBytes(bytes).u8(offset) != 0)
            refuse(splitMessage);
    }

    // A ZIP64 reader looks for its locator directly before the end record and follows it to another directory.
    if (end >= zip64LocatorSize && readUInt32LE(bytes, end - zip64LocatorSize) == zip64LocatorSignature)
        refuse(unsupportedMessage);

    const std::uint16_t entryCount = readUInt16LE(bytes, end + 10);
    const qsizetype directorySize = readUInt32LE(bytes, end + 12);
    const qsizetype directoryOffset = readUInt32LE(bytes, end + 16);
    // The directory must end exactly where the end record starts: bytes between them are a place where other
    // readers find records that this one never sees.
    if (entryCount > maximumEntries || directoryOffset > end || end - directoryOffset != directorySize)
        refuse(complexMessage);

    ZipDirectory directory;
    directory.m_directoryOffset = directoryOffset;
    directory.m_entries.reserve(entryCount);
    std::uint64_t expandedSize = 0;
    std::set<QString> paths;
    qsizetype cursor = directoryOffset;
    for (std::uint16_t index = 0; index < entryCount; ++index) {
        if (cursor + centralHeaderSize > end || readUInt32LE(bytes, cursor) != centralHeaderSignature)
            refuse(malformedMessage);

        const std::uint8_t flags = ZipBytes(bytes).u8(cursor + 8);
        const std::uint32_t uncompressedSize = readUInt32LE(bytes, cursor + 24);
        const qsizetype nameLength = readUInt16LE(bytes, cursor + 28);
        const qsizetype extraLength = readUInt16LE(bytes, cursor + 30);
        const qsizetype commentLength = readUInt16LE(bytes, cursor + 32);
        const std::uint32_t externalAttributes = readUInt32LE(bytes, cursor + 38);
        const qsizetype next = cursor + centralHeaderSize + nameLength + extraLength + commentLength;

        const bool encrypted = (flags & 0x01) != 0;
        const bool symbolicLink = (externalAttributes & 0xF0000000U) == 0xA0000000U;
        if (next > end || encrypted || uncompressedSize == 0xFFFFFFFFU || symbolicLink)
            refuse(unsupportedMessage);

        expandedSize += uncompressedSize;
        if (expandedSize > maximumExpandedSize)
            refuseAsExpandingBeyondLimit();

        const std::optional<QString> name = decodeName(bytes.sliced(cursor + centralHeaderSize, nameLength));
        if (!name || isUnsafePath(*name) || directory.m_names.count(*name) != 0)
            refuse(unsafePathMessage);
        // Two names for one path unpack to one file, and which of them a reader would see is anybody's
        // guess; a file whose path is empty ("", ".") would be the unpacking folder itself.
        ZipDirectoryEntry entry{*name, normalisedPath(*name), cursor, uncompressedSize};
        if (!paths.insert(entry.path).second || (entry.path.isEmpty() && !entry.isFolder()))
            refuse(unsafePathMessage);

        directory.m_names.insert(entry.name);
        directory.m_entries.push_back(std::move(entry));
        cursor = next;
    }

    if (cursor != directoryOffset + directorySize)
        refuse(lengthMessage);
    return directory;
}

} // namespace sorvane::DOCXPackage
