#pragma once

// The OLE compound file, the container of legacy Office documents: a small FAT file system inside one file,
// with a header, 512- or 4096-byte sectors, a FAT found through the DIFAT, a directory of storages and streams,
// and a mini stream with its own mini FAT for the small streams. The whole file is held in memory and never
// written. Everything the file says about itself is checked before it is used: every sector number against the
// sectors the file really has, every chain against cycles, every stream size against its chain, so that a
// hostile file costs no more memory than its own size and ends in MalformedBinaryError, never in a crash or
// a hang.

#include "platform/LittleEndianReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sorvane {

// A binary structure that cannot be read as it claims to be: an offset or a count outside its data, a chain
// that loops, a field with an impossible value. The Word reader turns it into its user-facing sentence.
class MalformedBinaryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The little-endian reader of the Word binary formats: a read outside its bytes is a malformed structure.
using LittleEndianBytes = LittleEndianReader<MalformedBinaryError>;

class CompoundFile {
public:
    // The eight bytes every compound file begins with.
    static QByteArrayView signature();

    // Reads the header, the DIFAT, the FAT, the directory and the mini FAT. The bytes are shared, not copied.
    // Throws MalformedBinaryError when the file is not a readable compound file.
    static CompoundFile parse(const QByteArray& bytes);

    // Whether the bytes are a readable compound file whose root storage holds a stream named "WordDocument",
    // the mark of a Word 97-2003 document. Malformed files answer false.
    static bool holdsWordDocument(const QByteArray& bytes) noexcept;

    // Whether the root storage holds a stream of that name (compared without regard to case, as the format
    // compares names).
    bool hasRootStream(QStringView name) const;

    // The bytes of the stream of that name in the root storage, none when there is none. Throws
    // MalformedBinaryError when its chain or size cannot be read.
    std::optional<QByteArray> rootStream(QStringView name) const;

    // The size of a sector of the main FAT: 512 or 4096 bytes.
    qsizetype sectorSize() const noexcept { return qsizetype(1) << m_sectorShift; }

private:
    struct DirectoryEntry {
        QString name;
        std::uint8_t type = 0;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::uint32_t child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    CompoundFile() = default;

    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
        std::uint64_t limit) const;
    QByteArray readRegular(std::uint32_t start, std::uint64_t size) const;
    QByteArray readMini(std::uint32_t start, std::uint64_t size) const;
    std::optional<std::uint32_t> findRootChild(QStringView name) const;

    QByteArray m_bytes;
    unsigned m_sectorShift = 9;
    unsigned m_miniSectorShift = 6;
    std::uint32_t m_miniStreamCutoff = 4096;
    std::uint32_t m_sectorCount = 0;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<DirectoryEntry> m_directory;
    QByteArray m_miniStream;
};

} // namespace sorvane
