#include "documents/CompoundFile.h"

#include <algorithm>
#include <limits>

namespace sorvane {

namespace {

// Sector numbers above this one are markers, never sectors.
constexpr std::uint32_t maximumRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
constexpr std::uint32_t freeSector = 0xFFFFFFFF;
// Same value as freeSector, but it stands for a missing link between directory entries, not for a
// sector.
constexpr std::uint32_t noStream = 0xFFFFFFFF;

constexpr qsizetype headerSize = 512;
// These entries fill the header exactly to its end: 76 + 109 * 4 = 512.
constexpr qsizetype headerDifatCount = 109;
constexpr qsizetype headerDifatOffset = 76;
constexpr qsizetype directoryEntrySize = 128;

constexpr std::uint8_t storageObject = 1;
constexpr std::uint8_t streamObject = 2;
constexpr std::uint8_t rootStorageObject = 5;

[[noreturn]] void malformed(const char* what)
{
    throw MalformedBinaryError(what);
}

// Marks sectors as they join a chain, so that a chain that comes back to a sector it passed is caught at once.
class VisitedSectors {
public:
    explicit VisitedSectors(std::uint32_t count) : m_seen(count, false) {}
    void visit(std::uint32_t sector)
    {
        // Has to come before the flag is read, since the vector's own indexing checks nothing.
        // Markers are refused here too, being larger than the count.
        if (sector >= m_seen.size())
            malformed("sector outside the file");
        if (m_seen[sector])
            malformed("sector chain loops");
        m_seen[sector] = true;
    }

private:
    std::vector<bool> m_seen;
};

} // namespace

QByteArrayView CompoundFile::signature()
{
    static constexpr char bytes[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // The length is given explicitly to leave out the literal's terminating zero. The array is
    // static, so the view stays valid after the return.
    return QByteArrayView(bytes, 8);
}

CompoundFile CompoundFile::parse(const QByteArray& bytes)
{
    const LittleEndianBytes file(bytes);
    if (file.size() < headerSize || !QByteArrayView(bytes).startsWith(signature()))
        malformed("no compound file header");
    if (file.u16(28) != 0xFFFE)
        malformed("unknown byte order");

    CompoundFile result;
    // Kept because readRegular takes stream data from it long after parsing, and already during
    // parsing for the mini stream.
    result.m_bytes = bytes;
    const std::uint16_t majorVersion = file.u16(26);
    result.m_sectorShift = file.u16(30);
    result.m_miniSectorShift = file.u16(32);
    // The shifts are powers of two: 9 gives 512-byte sectors and 12 gives 4096. Accepting just
    // these pairs also keeps every later shift and division by the sector size in range.
    if (!((majorVersion == 3 && result.m_sectorShift == 9) || (majorVersion == 4 && result.m_sectorShift == 12)))
        malformed("unknown version or sector size");
    if (result.m_miniSectorShift != 6)
        malformed("unknown mini sector size");
    result.m_miniStreamCutoff = file.u32(56);
    if (result.m_miniStreamCutoff != 4096)
        malformed("unknown mini stream cutoff");

    // The header takes the place of sector -1, a whole sector long. A last sector cut short still counts, but
    // only the bytes it really has can be read from it.
    const qsizetype sectorBytes = result.sectorSize();
    // Matters for 4096-byte sectors: a file of 1000 bytes passes the 512-byte header test but
    // would make the sector count below start from a negative number.
    if (file.size() < sectorBytes)
        malformed("file shorter than its header sector");
    // Rounds up so that a partial last sector counts. With 512-byte sectors, a file of 1000 bytes
    // has 488 after the header, and (488 + 511) / 512 gives one sector.
    const qsizetype sectorsInFile = (file.size() - sectorBytes + sectorBytes - 1) / sectorBytes;
    result.m_sectorCount = static_cast<std::uint32_t>(
        std::min<qsizetype>(sectorsInFile, static_cast<qsizetype>(maximumRegularSector) + 1));

    const std::uint32_t fatSectorCount = file.u32(44);
    const std::uint32_t firstDirectorySector = file.u32(48);
    const std::uint32_t firstMiniFatSector = file.u32(60);
    const std::uint32_t firstDifatSector = file.u32(68);
    const std::uint32_t difatSectorCount = file.u32(72);
    // Bounds both counts by the real file before the first of them sizes a reservation.
    if (fatSectorCount > result.m_sectorCount || difatSectorCount > result.m_sectorCount)
        malformed("more FAT sectors than the file holds");

    const qsizetype entriesPerSector = sectorBytes / 4;
    const auto sectorView = [&](std::uint32_t sector) {
        if (sector >= result.m_sectorCount)
            malformed("sector outside the file");
        // The added one skips the header's sector, so sector 0 starts at byte 512 or 4096. A
        // number below m_sectorCount puts the offset before the file's end, which leaves at least
        // one byte to view.
        const qsizetype offset = (static_cast<qsizetype>(sector) + 1) * sectorBytes;
        return QByteArrayView(bytes).sliced(offset, std::min(sectorBytes, file.size() - offset));
    };
    const auto sectorEntry = [&](QByteArrayView sector, qsizetype index) -> std::uint32_t {
        const LittleEndianBytes view(sector);
        // A last sector cut short holds no more entries: the missing ones are free.
        return view.holds(index * 4, 4) ? view.u32(index * 4) : freeSector;
    };

    // The DIFAT: the first 109 FAT sector numbers stand in the header, the rest in a chain of DIFAT sectors
    // whose last entry names the next one.
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(fatSectorCount);
    for (qsizetype i = 0; i < headerDifatCount && fatSectors.size() < fatSectorCount; ++i)
        fatSectors.push_back(file.u32(headerDifatOffset + 4 * i));
    {
        VisitedSectors visited(result.m_sectorCount);
        std::uint32_t next = firstDifatSector;
        // Not entered when the header already supplied enough numbers, so the first DIFAT sector
        // is then never looked at. A 512-byte sector holds 128 entries, 127 FAT sector numbers and
        // one link: for 200 FAT sectors, 109 come from the header and 91 from the first DIFAT
        // sector.
        for (std::uint32_t read = 0; fatSectors.size() < fatSectorCount; ++read) {
            // An end marker is above the regular range too, so a chain that ends while FAT sectors
            // are still owed is refused here.
            if (read >= difatSectorCount || next > maximumRegularSector)
                malformed("DIFAT shorter than the FAT");
            visited.visit(next);
            const QByteArrayView sector = sectorView(next);
            for (qsizetype i = 0; i + 1 < entriesPerSector && fatSectors.size() < fatSectorCount; ++i)
                fatSectors.push_back(sectorEntry(sector, i));
            next = sectorEntry(sector, entriesPerSector - 1);
        }
    }

    {
        // A fresh set, this time for the FAT sectors themselves: listing one twice is refused, as
        // is a marker among the listed numbers.
        VisitedSectors visited(result.m_sectorCount);
        result.m_fat.reserve(fatSectors.size() * static_cast<std::size_t>(entriesPerSector));
        // The listed order must be kept, because an entry's position in m_fat is the number of the
        // sector it describes. With 128 entries a sector, sector 130 is entry 2 of the second FAT
        // sector.
        for (const std::uint32_t sector : fatSectors) {
            visited.visit(sector);
            const QByteArrayView view = sectorView(sector);
            for (qsizetype i = 0; i < entriesPerSector; ++i)
                result.m_fat.push_back(sectorEntry(view, i));
        }
    }

    // The directory: a chain of the main FAT of unknown length, 128 bytes an entry.
    const std::vector<std::uint32_t> directorySectors =
        result.chain(result.m_fat, firstDirectorySector, std::numeric_limits<std::uint64_t>::max());
    // Happens when the start is already the end marker. The root is taken from the front of the
    // directory below, which needs at least one entry.
    if (directorySectors.empty())
        malformed("no directory");
    for (const std::uint32_t sector : directorySectors) {
        const QByteArrayView view = sectorView(sector);
        for (qsizetype offset = 0; offset + directoryEntrySize <= sectorBytes; offset += directoryEntrySize) {
            // An entry cut off by the end of the file becomes an empty view and then a default
            // entry. It is still added, since the tree links are indexes and a gap would shift all
            // later entries.
            const LittleEndianBytes entryBytes(
                view.size() >= offset + directoryEntrySize ? view.sliced(offset, directoryEntrySize)
                                                           : QByteArrayView());
            DirectoryEntry entry;
            if (entryBytes.size() == directoryEntrySize) {
                // The stored length is in bytes and is capped at the 64-byte name field, so a
                // false length cannot pull the fields behind it into the name. The loop also stops
                // at the terminating zero and ignores an odd last byte.
                const qsizetype nameBytes = std::min<qsizetype>(entryBytes.u16(64), 64);
                for (qsizetype c = 0; c + 1 < nameBytes; c += 2) {
                    const char16_t unit = entryBytes.u16(c);
                    if (unit == 0)
                        break;
                    entry.name.append(QChar(unit));
                }
                entry.type = entryBytes.u8(66);
                entry.left = entryBytes.u32(68);
                entry.right = entryBytes.u32(72);
                entry.child = entryBytes.u32(76);
                entry.start = entryBytes.u32(116);
                // Version 3 files may leave garbage in the upper half of the size.
                entry.size = majorVersion == 3 ? entryBytes.u32(120) : entryBytes.u64(120);
            }
            result.m_directory.push_back(std::move(entry));
        }
    }
    const DirectoryEntry& root = result.m_directory.front();
    if (root.type != rootStorageObject)
        malformed("first directory entry is not the root storage");

    // The mini stream is the root entry's own stream; its mini sectors are chained by the mini FAT.
    if (root.size > 0)
        result.m_miniStream = result.readRegular(root.start, root.size);
    // A marker here means there is no mini FAT. The table stays empty, and a later chain through
    // it fails at its first sector.
    if (firstMiniFatSector <= maximumRegularSector) {
        const std::vector<std::uint32_t> miniFatSectors =
            result.chain(result.m_fat, firstMiniFatSector, std::numeric_limits<std::uint64_t>::max());
        result.m_miniFat.reserve(miniFatSectors.size() * static_cast<std::size_t>(entriesPerSector));
        for (const std::uint32_t sector : miniFatSectors) {
            const QByteArrayView view = sectorView(sector);
            for (qsizetype i = 0; i < entriesPerSector; ++i)
                result.m_miniFat.push_back(sectorEntry(view, i));
        }
    }
    return result;
}

bool CompoundFile::holdsWordDocument(const QByteArray& bytes) noexcept
{
    // Catches everything, failed allocations included, because an exception leaving a noexcept
    // function would end the program.
    try {
        return parse(bytes).hasRootStream(u"WordDocument");
    } catch (...) {
        return false;
    }
}

// Follows a chain from its start through the table and returns its first `limit` sectors (all of them when
// there is no limit). The chain is followed to its end marker even past the limit, so that a chain that loops
// or strays anywhere is refused: every sector must exist in the table and may be met once.
std::vector<std::uint32_t> CompoundFile::chain(
    const std::vector<std::uint32_t>& table, std::uint32_t start, std::uint64_t limit) const
{
    std::vector<std::uint32_t> sectors;
    // One flag for each table entry, so visit() is also the bounds check for the table lookup
    // below, and the walk cannot take more steps than the table has entries.
    VisitedSectors visited(static_cast<std::uint32_t>(std::min<std::size_t>(table.size(), freeSector)));
    std::uint32_t sector = start;
    for (std::uint64_t index = 0; sector != endOfChain; ++index) {
        if (sector > maximumRegularSector)
            malformed("chain holds a marker");
        visited.visit(sector);
        // With a limit of 3, the chain 5, 6, 9, 12 returns 5, 6 and 9, while 12 and its link are
        // still checked.
        if (index < limit)
            sectors.push_back(sector);
        sector = table[sector];
    }
    // The largest value means that the length is unknown, so whatever the chain holds is accepted.
    if (limit != std::numeric_limits<std::uint64_t>::max() && sectors.size() < limit)
        malformed("chain shorter than its stream");
    return sectors;
}

QByteArray CompoundFile::readRegular(std::uint32_t start, std::uint64_t size) const
{
    const qsizetype sectorBytes = sectorSize();
    // Comes before the reservation, so a false size cannot ask for more memory than the file
    // takes, and before the rounding below, which could otherwise overflow.
    if (size > static_cast<std::uint64_t>(m_bytes.size()))
        malformed("stream larger than the file");
    // Rounds up to whole sectors: 1000 bytes in 512-byte sectors need (1000 + 511) >> 9 = 2.
    const std::uint64_t needed = (size + static_cast<std::uint64_t>(sectorBytes) - 1) >> m_sectorShift;
    QByteArray data;
    data.reserve(static_cast<qsizetype>(size));
    for (const std::uint32_t sector : chain(m_fat, start, needed)) {
        // The chain is checked against the FAT, which is filled in whole sectors and may have
        // entries for sectors past the end of the file.
        if (sector >= m_sectorCount)
            malformed("sector outside the file");
        const qsizetype offset = (static_cast<qsizetype>(sector) + 1) * sectorBytes;
        // Full sectors until the last, which gives just the remainder: 1000 bytes are taken as 512
        // and then 488.
        const qsizetype wanted = std::min<qsizetype>(sectorBytes, static_cast<qsizetype>(size) - data.size());
        if (wanted > m_bytes.size() - offset)
            malformed("stream runs past the end of the file");
        data.append(m_bytes.constData() + offset, wanted);
    }
    return data;
}

QByteArray CompoundFile::readMini(std::uint32_t start, std::uint64_t size) const
{
    const qsizetype miniBytes = qsizetype(1) << m_miniSectorShift;
    if (size > static_cast<std::uint64_t>(m_miniStream.size()))
        malformed("mini stream shorter than its stream");
    const std::uint64_t needed = (size + static_cast<std::uint64_t>(miniBytes) - 1) >> m_miniSectorShift;
    QByteArray data;
    data.reserve(static_cast<qsizetype>(size));
    for (const std::uint32_t sector : chain(m_miniFat, start, needed)) {
        // Offsets count from the start of the mini stream, which has no header to skip, unlike in
        // readRegular. A stream of 100 bytes takes 64 from its first mini sector and 36 from its
        // second.
        const qsizetype offset = static_cast<qsizetype>(sector) * miniBytes;
        const qsizetype wanted = std::min<qsizetype>(miniBytes, static_cast<qsizetype>(size) - data.size());
        // The difference cannot be negative: wanted is at most size, which was checked against the
        // mini stream above.
        if (offset > m_miniStream.size() - wanted)
            malformed("mini sector outside the mini stream");
        data.append(m_miniStream.constData() + offset, wanted);
    }
    return data;
}

// Walks the root storage's tree of children (a red-black tree kept through left and right siblings) without
// trusting it to be a tree: every entry is visited at most once.
std::optional<std::uint32_t> CompoundFile::findRootChild(QStringView name) const
{
    std::vector<bool> seen(m_directory.size(), false);
    // An explicit stack instead of recursion, so a tree that is really one long list cannot
    // exhaust the call stack.
    std::vector<std::uint32_t> pending{m_directory.front().child};
    while (!pending.empty()) {
        const std::uint32_t index = pending.back();
        pending.pop_back();
        if (index == noStream)
            continue;
        // Entry 0 is the root itself, which cannot be among its own children.
        if (index >= m_directory.size() || index == 0)
            malformed("directory link outside the directory");
        if (seen[index])
            malformed("directory tree loops");
        seen[index] = true;
        const DirectoryEntry& entry = m_directory[index];
        // Names are compared entry by entry without relying on the tree's sort order. The search
        // ends at the first match, leaving the rest of the tree unchecked. Child links are not
        // followed, so streams inside nested storages are not found.
        if ((entry.type == streamObject || entry.type == storageObject)
            && entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return index;
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return std::nullopt;
}

bool CompoundFile::hasRootStream(QStringView name) const
{
    const std::optional<std::uint32_t> index = findRootChild(name);
    // A storage of that name is found as well but does not count as a stream.
    return index && m_directory[*index].type == streamObject;
}

std::optional<QByteArray> CompoundFile::rootStream(QStringView name) const
{
    const std::optional<std::uint32_t> index = findRootChild(name);
    if (!index || m_directory[*index].type != streamObject)
        return std::nullopt;
    const DirectoryEntry& entry = m_directory[*index];
    // Returned before the start sector is looked at, as an empty stream has no data to locate. The
    // caller can tell this empty array from the nullopt of a missing stream.
    if (entry.size == 0)
        return QByteArray();
    // The cutoff itself belongs to the main FAT: 4095 bytes come from the mini stream, 4096 from
    // regular sectors. The same start number means a different place in each, so choosing the
    // wrong table would return other data.
    if (entry.size < m_miniStreamCutoff)
        return readMini(entry.start, entry.size);
    return readRegular(entry.start, entry.size);
}

} // namespace sorvane
