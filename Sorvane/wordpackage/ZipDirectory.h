#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace sorvane::DOCXPackage {

// Record signatures and sizes of the ZIP format, shared by the writer, the directory reader and the unpacker.
inline constexpr std::uint32_t localHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t endRecordSignature = 0x06054B50;
inline constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
inline constexpr qsizetype localHeaderSize = 30;
inline constexpr qsizetype centralHeaderSize = 46;
inline constexpr qsizetype endRecordSize = 22;
inline constexpr qsizetype zip64LocatorSize = 20;

// The most bytes a package may declare for all its entries together, and so the most it may unpack to.
inline constexpr std::uint32_t maximumExpandedSize = 268435456;

// Throws the ConversionError of a package that declares or unpacks to more than maximumExpandedSize bytes.
[[noreturn]] void refuseAsExpandingBeyondLimit();

// The little-endian 16-bit number in the two bytes from the offset, read as two single bytes, low byte first;
// throws std::out_of_range when those bytes are not both inside the buffer.
std::uint16_t readUInt16LE(QByteArrayView bytes, qsizetype offset);

// One entry of the central directory as the reader accepted it.
struct ZipDirectoryEntry {
    QString name;
    // The name as a file system resolves it, with empty and "." pieces dropped (so "./word//a.xml" is
    // "word/a.xml", and a folder's trailing "/" goes too). No two entries of a directory share one.
    QString path;
    // Where the entry's central-directory header starts, so that the unpacker can read the fields the
    // reader's rules never look at.
    qsizetype headerOffset = 0;
    std::uint32_t uncompressedSize = 0;

    // A folder entry, named with a trailing "/", holds no data of its own.
    bool isFolder() const { return name.endsWith(QLatin1Char('/')); }
};

// The central directory of a ZIP archive held in memory. It is the one place that reads a ZIP directory:
// validation answers its names, and unpacking reads only the entries it accepted, so that what was checked is
// exactly what gets unpacked.
class ZipDirectory {
public:
    // None when no end record is found. Throws ConversionError when the archive is split, encrypted, ZIP64,
    // holds symbolic links, declares more than maximumExpandedSize bytes, holds an unsafe name or two names
    // for one path, or when its end record and directory can be read in more than one way.
    static std::optional<ZipDirectory> read(QByteArrayView bytes);

    const std::vector<ZipDirectoryEntry>& entries() const noexcept { return m_entries; }
    const std::set<QString>& names() const noexcept { return m_names; }
    // The first byte of the central directory; every entry's data lies before it.
    qsizetype directoryOffset() const noexcept { return m_directoryOffset; }

private:
    ZipDirectory() = default;

    std::vector<ZipDirectoryEntry> m_entries;
    std::set<QString> m_names;
    qsizetype m_directoryOffset = 0;
};

} // namespace sorvane::DOCXPackage
