#include "wordpackage/DOCXPackage.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "wordpackage/ZipDirectory.h"

#include <zlib.h>

namespace sorvane::DOCXPackage {

namespace {

constexpr std::size_t maximumParts = 65534;
// Sizes and offsets stop one short of 0xFFFFFFFF, the value by which a 32-bit field hands over to ZIP64.
constexpr qsizetype maximumFieldValue = 0xFFFFFFFE;
constexpr qsizetype maximumNameLength = 65534;

constexpr std::uint16_t versionNeeded = 20;
// Version 2.0 on host 0: readers that honour bit 11 of the flags take the names as UTF-8 whatever the host.
constexpr std::uint16_t versionMadeBy = 20;
constexpr std::uint16_t utf8NameFlag = 0x0800;
constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t modifiedTime = 0;
constexpr std::uint16_t modifiedDate = 0x0021; // 1 January 1980, the first date the format can hold.

void appendUInt16(QByteArray& buffer, std::uint16_t value)
{
    buffer.append(static_cast<char>(value & 0xFF));
    buffer.append(static_cast<char>(value >> 8));
}

void appendUInt32(QByteArray& buffer, std::uint32_t value)
{
    appendUInt16(buffer, static_cast<std::uint16_t>(value & 0xFFFF));
    appendUInt16(buffer, static_cast<std::uint16_t>(value >> 16));
}

// Makes room for the whole archive at once, so that each part's data is copied into it only once. An archive
// that will be refused as too large gets no room; the writer's checks refuse it before it grows far.
void reserveSpace(const PartsList& parts, QByteArray& archive, QByteArray& directory)
{
    qsizetype localSize = 0;
    qsizetype directorySize = 0;
    for (const PackagePart& part : parts) {
        const qsizetype nameSize = part.name.size() * 3; // at most three UTF-8 bytes per UTF-16 unit
        localSize += localHeaderSize + nameSize + part.data.size();
        directorySize += centralHeaderSize + nameSize;
        if (localSize > maximumFieldValue || directorySize > maximumFieldValue)
            return;
    }
    archive.reserve(localSize + directorySize + endRecordSize);
    directory.reserve(directorySize);
}

[[noreturn]] void refuseAsTooLarge()
{
    throw ConversionError(QStringLiteral("The Word document is too large."));
}

} // namespace

std::uint32_t crc32(QByteArrayView data)
{
    // zlib's sliced checksum: the parts of a large document, their pictures above all, are checked whenever a
    // package is read or written.
    return static_cast<std::uint32_t>(
        ::crc32_z(::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

QByteArray makeArchive(const PartsList& parts)
{
    if (parts.size() > maximumParts)
        throw ConversionError(QStringLiteral("The Word document has too many parts."));

    QByteArray archive;
    QByteArray directory;
    reserveSpace(parts, archive, directory);
    for (const PackagePart& part : parts) {
        checkCancellation();
        const QByteArray name = part.name.toUtf8();
        if (archive.size() > maximumFieldValue || part.data.size() > maximumFieldValue
            || name.size() > maximumNameLength)
            refuseAsTooLarge();

        const auto localHeaderOffset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crc32(part.data);
        const auto dataSize = static_cast<std::uint32_t>(part.data.size());
        const auto nameLength = static_cast<std::uint16_t>(name.size());

        appendUInt32(archive, localHeaderSignature);
        appendUInt16(archive, versionNeeded);
        appendUInt16(archive, utf8NameFlag);
        appendUInt16(archive, storedMethod);
        appendUInt16(archive, modifiedTime);
        appendUInt16(archive, modifiedDate);
        appendUInt32(archive, crc);
        appendUInt32(archive, dataSize); // compressed
        appendUInt32(archive, dataSize); // uncompressed
        appendUInt16(archive, nameLength);
        appendUInt16(archive, 0); // extra field
        archive.append(name);
        archive.append(part.data);

        appendUInt32(directory, centralHeaderSignature);
        appendUInt16(directory, versionMadeBy);
        appendUInt16(directory, versionNeeded);
        appendUInt16(directory, utf8NameFlag);
        appendUInt16(directory, storedMethod);
        appendUInt16(directory, modifiedTime);
        appendUInt16(directory, modifiedDate);
        appendUInt32(directory, crc);
        appendUInt32(directory, dataSize); // compressed
        appendUInt32(directory, dataSize); // uncompressed
        appendUInt16(directory, nameLength);
        appendUInt16(directory, 0); // extra field
        appendUInt16(directory, 0); // comment
        appendUInt16(directory, 0); // disk number start
        appendUInt16(directory, 0); // internal attributes
        appendUInt32(directory, 0); // external attributes
        appendUInt32(directory, localHeaderOffset);
        directory.append(name);
    }

    // The checks above come before each part, so the last part can still carry the archive past what the
    // end record's 32-bit fields can point at.
    if (archive.size() > maximumFieldValue || directory.size() > maximumFieldValue)
        refuseAsTooLarge();

    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    const auto directorySize = static_cast<std::uint32_t>(directory.size());
    const auto partCount = static_cast<std::uint16_t>(parts.size());
    archive.append(directory);
    appendUInt32(archive, endRecordSignature);
    appendUInt16(archive, 0); // this disk
    appendUInt16(archive, 0); // disk where the directory starts
    appendUInt16(archive, partCount); // entries on this disk
    appendUInt16(archive, partCount); // total entries
    appendUInt32(archive, directorySize);
    appendUInt32(archive, directoryOffset);
    appendUInt16(archive, 0); // comment
    return archive;
}

std::optional<std::set<QString>> validateArchive(QByteArrayView bytes)
{
    std::optional<ZipDirectory> directory = ZipDirectory::read(bytes);
    if (!directory)
        return std::nullopt;
    return directory->names();
}

} // namespace sorvane::DOCXPackage
