/*
 * Collects named streams and storages, then lays them out as a complete compound file in memory.
 * The build first packs small streams into the mini stream and counts the sectors each part needs,
 * then settles the size of the FAT, which has to describe itself too. Only after that are sector
 * numbers handed out and the header, tables, directory and stream data written at their offsets.
 * The result carries the bytes along with the sector numbers of each part, so a test can find one
 * table entry and overwrite it.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

namespace sorvane::test {

// Writes OLE compound files for the tests: streams in the root storage (small ones in the mini stream, as the
// format wants), 512- or 4096-byte sectors, a DIFAT chain once the FAT outgrows the header. It also tells where
// it put everything, so that a test can break one chain or one field on purpose.
class CompoundFileBuilder {
public:
    // Marks the last sector of a chain in the FAT and mini FAT, and also serves as the start of
    // anything that has no sectors.
    static constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
    static constexpr std::uint32_t freeSector = 0xFFFFFFFF;
    // The same bits as freeSector but used in a different place: here it means a directory entry
    // has no sibling or child.
    static constexpr std::uint32_t noStream = 0xFFFFFFFF;

    struct Entry {
        QString name;
        QByteArray data;
        std::uint8_t type = 2; // 1 storage, 2 stream
    };

    // Where build() put a stream.
    struct Placement {
        // Stays false for streams of 4096 bytes and more, whose sector numbers refer to the FAT
        // rather than the mini FAT.
        bool inMiniStream = false;
        std::vector<std::uint32_t> sectors; // regular or mini sector numbers, in chain order
        qsizetype directoryEntryOffset = 0; // of its 128-byte entry in the file
    };

    struct Built {
        QByteArray bytes;
        unsigned sectorShift = 9;
        // Keyed by stream name, so names must be unique within one builder. Storages and empty
        // streams have no placement, as they occupy no sectors.
        std::map<QString, Placement> placements;
        std::vector<std::uint32_t> fatSectors;
        std::vector<std::uint32_t> difatSectors;
        std::vector<std::uint32_t> directorySectors;
        std::vector<std::uint32_t> miniFatSectors;
        std::vector<std::uint32_t> miniStreamSectors;

        // The header fills the space of one sector before sector 0, hence the plus one: with
        // 512-byte sectors, sector 2 starts at 1536.
        qsizetype sectorOffset(std::uint32_t sector) const { return (qsizetype(sector) + 1) << sectorShift; }
        // The file offset of the FAT entry of a regular sector.
        qsizetype fatEntryOffset(std::uint32_t sector) const
        {
            // Entries are 4 bytes, so a 512-byte sector holds 128. Sector 130 is then described by
            // the second FAT sector, 8 bytes in. A number beyond the table makes at() throw.
            const std::uint32_t perSector = (1u << sectorShift) / 4;
            return sectorOffset(fatSectors.at(sector / perSector)) + 4 * (sector % perSector);
        }
        // The file offset of the mini FAT entry of a mini sector.
        qsizetype miniFatEntryOffset(std::uint32_t miniSector) const
        {
            const std::uint32_t perSector = (1u << sectorShift) / 4;
            return sectorOffset(miniFatSectors.at(miniSector / perSector)) + 4 * (miniSector % perSector);
        }
        // Overwrites four bytes in little-endian order, as the format stores its numbers. The
        // offset must leave room for all four within the file.
        void putU32(qsizetype offset, std::uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };

    // The shift is the base-2 logarithm of the sector size: 9 for 512 bytes, 12 for 4096.
    explicit CompoundFileBuilder(unsigned sectorShift = 9) : m_sectorShift(sectorShift) {}

    // Returns the builder so that calls can be chained. The order of the calls becomes the order
    // of the directory entries.
    CompoundFileBuilder& stream(const QString& name, const QByteArray& data)
    {
        m_entries.push_back({name, data, 2});
        return *this;
    }
    // The storage is written without children; streams added later still go into the root.
    CompoundFileBuilder& storage(const QString& name)
    {
        m_entries.push_back({name, {}, 1});
        return *this;
    }

    // Leaves the builder unchanged, so it can be called again, also after more entries have been
    // added.
    Built build() const
    {
        Built built;
        built.sectorShift = m_sectorShift;
        const std::uint32_t sectorSize = 1u << m_sectorShift;
        const std::uint32_t perSector = sectorSize / 4;
        // Rounds up: 513 bytes take two 512-byte sectors, and zero bytes take none.
        const auto sectorsFor = [&](qsizetype bytes) {
            return static_cast<std::uint32_t>((bytes + sectorSize - 1) / sectorSize);
        };

        // The mini stream: every stream under 4096 bytes, 64 bytes a mini sector.
        QByteArray miniStream;
        std::vector<std::uint32_t> miniFat;
        for (const Entry& entry : m_entries) {
            // Empty streams are skipped because they need no sector; their directory entry later
            // gets endOfChain as its start.
            if (entry.type != 2 || entry.data.size() >= 4096 || entry.data.isEmpty())
                continue;
            Placement& placement = built.placements[entry.name];
            placement.inMiniStream = true;
            // Exact, because the padding below keeps the mini stream at a multiple of 64 bytes.
            const std::uint32_t first = static_cast<std::uint32_t>(miniStream.size() / 64);
            const std::uint32_t count = static_cast<std::uint32_t>((entry.data.size() + 63) / 64);
            for (std::uint32_t i = 0; i < count; ++i) {
                placement.sectors.push_back(first + i);
                // A first stream of 100 bytes takes mini sectors 0 and 1: entry 0 points to 1 and
                // entry 1 ends the chain.
                miniFat.push_back(i + 1 < count ? first + i + 1 : endOfChain);
            }
            miniStream.append(entry.data);
            // Fills up the last mini sector: 28 bytes after 100, and none after 128 thanks to the
            // outer remainder.
            miniStream.append((64 - miniStream.size() % 64) % 64, '\0');
        }

        // One entry more than was added, for the root. At 128 bytes each, four added entries
        // already need a second 512-byte sector.
        const std::uint32_t directoryCount = sectorsFor(qsizetype(m_entries.size() + 1) * 128);
        const std::uint32_t miniFatCount = sectorsFor(qsizetype(miniFat.size()) * 4);
        const std::uint32_t miniStreamCount = sectorsFor(miniStream.size());
        std::uint32_t streamCount = 0;
        for (const Entry& entry : m_entries)
            if (entry.type == 2 && entry.data.size() >= 4096)
                streamCount += sectorsFor(entry.data.size());

        // The FAT must also hold its own sectors and those of the DIFAT.
        std::uint32_t fatCount = 1;
        std::uint32_t difatCount = 0;
        // Adding a FAT sector also adds something to describe, so the size is raised until it
        // fits. With 512-byte sectors and 128 other sectors, one FAT sector would need 129 entries
        // and a second is added.
        for (;;) {
            // The header lists 109 FAT sectors, and a DIFAT sector lists one fewer than it has
            // slots because the last is its link. The division rounds up, so the 110th FAT sector
            // brings in the first DIFAT sector.
            difatCount = fatCount > 109 ? (fatCount - 109 + perSector - 2) / (perSector - 1) : 0;
            const std::uint32_t total = fatCount + difatCount + directoryCount + miniFatCount + miniStreamCount
                + streamCount;
            if (total <= fatCount * perSector)
                break;
            ++fatCount;
        }

        std::vector<std::uint32_t> fat;
        // Hands out consecutive sectors, the next number being the current length of the FAT. A
        // marker of zero links them into a chain; any other marker is written into each entry
        // instead.
        const auto allocate = [&](std::uint32_t count, std::uint32_t marker, std::vector<std::uint32_t>& into) {
            const std::uint32_t first = static_cast<std::uint32_t>(fat.size());
            for (std::uint32_t i = 0; i < count; ++i) {
                into.push_back(first + i);
                fat.push_back(marker != 0 ? marker : (i + 1 < count ? first + i + 1 : endOfChain));
            }
            // With nothing to allocate, the result can go straight into a start field as an empty
            // chain.
            return count > 0 ? first : endOfChain;
        };
        // The order of these calls fixes the file's layout, beginning with the FAT at sector 0.
        // FAT and DIFAT sectors get their own marks, since they are found through the header and
        // not by a chain.
        allocate(fatCount, 0xFFFFFFFD, built.fatSectors);
        const std::uint32_t firstDifat = allocate(difatCount, 0xFFFFFFFC, built.difatSectors);
        const std::uint32_t firstDirectory = allocate(directoryCount, 0, built.directorySectors);
        const std::uint32_t firstMiniFat = allocate(miniFatCount, 0, built.miniFatSectors);
        const std::uint32_t firstMiniStream = allocate(miniStreamCount, 0, built.miniStreamSectors);
        std::vector<std::uint32_t> streamStarts;
        for (const Entry& entry : m_entries) {
            if (entry.type == 2 && entry.data.size() >= 4096) {
                Placement& placement = built.placements[entry.name];
                streamStarts.push_back(allocate(sectorsFor(entry.data.size()), 0, placement.sectors));
            } else {
                // A placeholder that keeps streamStarts in step with m_entries; it is not read for
                // these entries.
                streamStarts.push_back(0);
            }
        }
        // Cannot cut anything off, because the loop above made sure that all allocated sectors
        // fit.
        fat.resize(fatCount * perSector, freeSector);

        QByteArray& file = built.bytes;
        // Room for the header and the sectors in use; free FAT entries describe no space in the
        // file.
        file = QByteArray(qsizetype(sectorSize) * (1 + qsizetype(fat.size() - std::count(fat.begin(), fat.end(), freeSector))), '\0');
        const auto put16 = [&](qsizetype at, std::uint16_t v) {
            file[at] = static_cast<char>(v & 0xFF);
            file[at + 1] = static_cast<char>(v >> 8);
        };
        const auto put32 = [&](qsizetype at, std::uint32_t v) {
            put16(at, static_cast<std::uint16_t>(v & 0xFFFF));
            put16(at + 2, static_cast<std::uint16_t>(v >> 16));
        };
        // Slice i of the data goes to sectors[i]. A short last slice leaves the zeros already
        // there, and replacing equal lengths keeps the file's size.
        const auto writeSectors = [&](const std::vector<std::uint32_t>& sectors, const QByteArray& data) {
            for (std::size_t i = 0; i < sectors.size(); ++i) {
                const qsizetype from = qsizetype(i) * sectorSize;
                const qsizetype length = std::min<qsizetype>(sectorSize, data.size() - from);
                if (length > 0)
                    file.replace(built.sectorOffset(sectors[i]), length, data.constData() + from, length);
            }
        };

        // Header.
        file.replace(0, 8, QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
        put16(24, 0x003E);
        // The major version goes with the sector size: 3 for 512 bytes, 4 for 4096.
        put16(26, m_sectorShift == 12 ? 4 : 3);
        put16(28, 0xFFFE);
        put16(30, static_cast<std::uint16_t>(m_sectorShift));
        // Mini sectors of 2 to the power of 6, the 64 bytes used when packing above.
        put16(32, 6);
        // The format wants a directory sector count only with 4096-byte sectors and zero
        // otherwise.
        put32(40, m_sectorShift == 12 ? directoryCount : 0);
        put32(44, fatCount);
        put32(48, firstDirectory);
        // The size below which readers look in the mini stream. It has to agree with the 4096 that
        // the code here compares with.
        put32(56, 4096);
        put32(60, miniFatCount > 0 ? firstMiniFat : endOfChain);
        put32(64, miniFatCount);
        put32(68, firstDifat);
        put32(72, difatCount);
        // The 109 slots run from byte 76 to byte 512, the end of the header's fields; unused ones
        // are marked free.
        for (std::uint32_t i = 0; i < 109; ++i)
            put32(76 + 4 * i, i < fatCount ? built.fatSectors[i] : freeSector);

        // DIFAT sectors: the FAT sector numbers after the first 109, the last entry naming the next sector.
        for (std::uint32_t d = 0; d < difatCount; ++d) {
            const qsizetype at = built.sectorOffset(built.difatSectors[d]);
            for (std::uint32_t i = 0; i + 1 < perSector; ++i) {
                // Continues where the header stopped: with 128 slots a sector, the second DIFAT
                // sector starts at FAT sector 109 + 127 = 236.
                const std::uint32_t index = 109 + d * (perSector - 1) + i;
                put32(at + 4 * i, index < fatCount ? built.fatSectors[index] : freeSector);
            }
            put32(at + 4 * (perSector - 1), d + 1 < difatCount ? built.difatSectors[d + 1] : endOfChain);
        }

        QByteArray fatBytes;
        for (const std::uint32_t value : fat)
            for (int i = 0; i < 4; ++i)
                fatBytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        writeSectors(built.fatSectors, fatBytes);
        QByteArray miniFatBytes;
        for (const std::uint32_t value : miniFat)
            for (int i = 0; i < 4; ++i)
                miniFatBytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        // Bytes of 0xFF make the leftover entries read as freeSector, where zeros would look like
        // links to mini sector 0.
        miniFatBytes.append(qsizetype(miniFatCount) * sectorSize - miniFatBytes.size(), '\xFF');
        writeSectors(built.miniFatSectors, miniFatBytes);
        writeSectors(built.miniStreamSectors, miniStream);

        // Directory: the root, then every entry as the right sibling of the one before.
        QByteArray directory(qsizetype(directoryCount) * sectorSize, '\0');
        const auto entryAt = [&](std::size_t index, const QString& name, std::uint8_t type, std::uint32_t child,
                                 std::uint32_t right, std::uint32_t start, std::uint64_t size) {
            QByteArray entry(128, '\0');
            // The name field has 64 bytes, so 31 UTF-16 units fit beside the terminating null;
            // longer names are cut.
            for (qsizetype c = 0; c < name.size() && c < 31; ++c) {
                entry[2 * c] = static_cast<char>(name.at(c).unicode() & 0xFF);
                entry[2 * c + 1] = static_cast<char>(name.at(c).unicode() >> 8);
            }
            // The length is in bytes and includes the terminator: the ten characters of "Root
            // Entry" give 22.
            entry[64] = static_cast<char>((std::min<qsizetype>(name.size(), 31) + 1) * 2);
            entry[66] = static_cast<char>(type);
            entry[67] = 1;
            for (int i = 0; i < 4; ++i) {
                // The left sibling is empty in each entry, because the entries form a single line
                // through their right siblings.
                entry[68 + i] = static_cast<char>((noStream >> (8 * i)) & 0xFF);
                entry[72 + i] = static_cast<char>((right >> (8 * i)) & 0xFF);
                entry[76 + i] = static_cast<char>((child >> (8 * i)) & 0xFF);
                entry[116 + i] = static_cast<char>((start >> (8 * i)) & 0xFF);
            }
            for (int i = 0; i < 8; ++i)
                entry[120 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
            directory.replace(qsizetype(index) * 128, 128, entry);
        };
        // Fills the last directory sector. Bytes 68 to 79 hold the three links, which must say
        // "none" here, as a zero would name the root.
        for (qsizetype i = qsizetype(m_entries.size()) + 1; i < directory.size() / 128; ++i) {
            QByteArray unused(128, '\0');
            unused.replace(68, 12, QByteArray(12, '\xFF'));
            directory.replace(i * 128, 128, unused);
        }
        // The root's start and size describe the mini stream, which is how a reader finds the
        // small streams. Its child is entry 1, the head of the sibling line.
        entryAt(0, QStringLiteral("Root Entry"), 5, m_entries.empty() ? noStream : 1, noStream,
            miniStreamCount > 0 ? firstMiniStream : endOfChain, static_cast<std::uint64_t>(miniStream.size()));
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries[i];
            // Entry i sits at directory index i + 1 after the root, so the one following it is i +
            // 2.
            const std::uint32_t right = i + 1 < m_entries.size() ? static_cast<std::uint32_t>(i + 2) : noStream;
            std::uint32_t start = endOfChain;
            // A large stream starts at a regular sector and a small one at a mini sector; the size
            // tells a reader which is meant.
            if (entry.type == 2 && !entry.data.isEmpty())
                start = entry.data.size() >= 4096 ? streamStarts[i] : built.placements[entry.name].sectors.front();
            entryAt(i + 1, entry.name, entry.type, noStream, right, start,
                static_cast<std::uint64_t>(entry.data.size()));
            // The fourth added entry lies 512 bytes into the directory, so with 512-byte sectors
            // it is at the start of the second directory sector.
            if (built.placements.count(entry.name))
                built.placements[entry.name].directoryEntryOffset =
                    built.sectorOffset(built.directorySectors[(i + 1) * 128 / sectorSize])
                    + qsizetype((i + 1) * 128 % sectorSize);
        }
        // Has to wait until all entries are filled in, since it copies the directory into the
        // file.
        writeSectors(built.directorySectors, directory);

        // Small streams are already in the file as part of the mini stream, so only the large ones
        // remain.
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].type == 2 && m_entries[i].data.size() >= 4096)
                writeSectors(built.placements[m_entries[i].name].sectors, m_entries[i].data);
        return built;
    }

private:
    unsigned m_sectorShift;
    std::vector<Entry> m_entries;
};

} // namespace sorvane::test
