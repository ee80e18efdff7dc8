/*
 * Assembles a ZIP archive in memory: entries are queued through chained calls, and build writes
 * them as local headers with their data, then the central directory, then the end record. Lengths
 * and offsets are computed from the queued bytes, but the checksum, method, flags and uncompressed
 * size are written as the entry holds them, without a check that they agree. A test can therefore
 * falsify a field through last or entry before it calls build.
 */
#pragma once

#include <QByteArray>

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sorvane::test {

// Builds ZIP archives that the package writer never would: deflated entries, directory entries, odd fields and
// sizes. Checksums come from zlib, so the fixtures do not depend on the code they test.
class ZipBuilder {
public:
    struct Entry {
        QByteArray name{};
        QByteArray storedData{}; // the bytes as they stand in the archive, compressed or not
        // 0 means stored, 8 means deflated; the value only labels storedData and does not cause
        // any compression.
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t uncompressedSize = 0;
        // Bit 11 marks the name and comment as UTF-8.
        std::uint16_t flags = 0x0800;
        // On an archive marked as made on Unix, the upper 16 bits hold the file mode and the low
        // byte the DOS attributes.
        std::uint32_t externalAttributes = 0;
        QByteArray comment{};
    };

    // ZIP checksums cover the uncompressed bytes, so pass the original data here, not the deflated
    // form.
    static std::uint32_t zlibCrc(const QByteArray& data)
    {
        return static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
    }

    // Raw deflate, as ZIP stores it (no zlib header or trailer).
    static QByteArray rawDeflate(const QByteArray& data)
    {
        z_stream stream{};
        // Negative window bits are how zlib is asked for raw deflate.
        if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can
        // complete and no output loop is needed.
        QByteArray output(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        stream.avail_in = static_cast<uInt>(data.size());
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        const int result = deflate(&stream, Z_FINISH);
        output.truncate(static_cast<qsizetype>(stream.total_out));
        // The state is released before the result is checked, so the throw below does not leak it.
        deflateEnd(&stream);
        if (result != Z_STREAM_END)
            throw std::runtime_error("deflate failed");
        return output;
    }

    ZipBuilder& stored(const QByteArray& name, const QByteArray& data)
    {
        m_entries.push_back(
            {.name = name, .storedData = data, .crc = zlibCrc(data), .uncompressedSize = sizeOf(data)});
        return *this;
    }

    // Checksum and uncompressed size describe the original data; the compressed size follows from
    // storedData in build.
    ZipBuilder& deflated(const QByteArray& name, const QByteArray& data)
    {
        m_entries.push_back({.name = name, .storedData = rawDeflate(data), .method = 8, .crc = zlibCrc(data),
            .uncompressedSize = sizeOf(data)});
        return *this;
    }

    // The name is written as given, so the caller supplies the trailing slash by which ZIP marks a
    // directory.
    ZipBuilder& directory(const QByteArray& name)
    {
        // drwxr-xr-x, and the directory bit of FAT hosts
        m_entries.push_back({.name = name, .externalAttributes = 0x41ED0010});
        return *this;
    }

    ZipBuilder& entry(const Entry& entry)
    {
        m_entries.push_back(entry);
        return *this;
    }

    // The last entry added, for tests that change one of its fields.
    Entry& last() { return m_entries.back(); }

    // Leaves the queued entries untouched, so a test can change one and build again.
    QByteArray build() const
    {
        QByteArray archive;
        QByteArray directory;
        for (const Entry& entry : m_entries) {
            // Taken before the header is appended, because the central directory points at the
            // header's first byte. A first entry named "a" with 3 bytes of data takes 30 + 1 + 3
            // bytes, so the second starts at 34.
            const auto offset = static_cast<std::uint32_t>(archive.size());
            const auto storedSize = static_cast<std::uint32_t>(entry.storedData.size());
            const auto nameSize = static_cast<std::uint16_t>(entry.name.size());
            put32(archive, 0x04034B50);
            put16(archive, 20);
            put16(archive, entry.flags);
            put16(archive, entry.method);
            put16(archive, 0);
            // Time 0 and this DOS date mean midnight on 1 January 1980; being fixed, they keep the
            // output the same on every run.
            put16(archive, 0x0021);
            put32(archive, entry.crc);
            put32(archive, storedSize);
            put32(archive, entry.uncompressedSize);
            put16(archive, nameSize);
            put16(archive, 0);
            archive.append(entry.name);
            archive.append(entry.storedData);

            put32(directory, 0x02014B50);
            put16(directory, 0x0314); // made on Unix, version 2.0
            put16(directory, 20);
            put16(directory, entry.flags);
            put16(directory, entry.method);
            put16(directory, 0);
            put16(directory, 0x0021);
            put32(directory, entry.crc);
            put32(directory, storedSize);
            put32(directory, entry.uncompressedSize);
            put16(directory, nameSize);
            put16(directory, 0);
            // The comment exists only in the central directory; the local header has no field for
            // it.
            put16(directory, static_cast<std::uint16_t>(entry.comment.size()));
            put16(directory, 0);
            put16(directory, 0);
            put32(directory, entry.externalAttributes);
            put32(directory, offset);
            directory.append(entry.name);
            directory.append(entry.comment);
        }
        const auto count = static_cast<std::uint16_t>(m_entries.size());
        // Must be read before the directory is appended, while the archive's size is still where
        // the directory will start.
        const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
        archive.append(directory);
        put32(archive, 0x06054B50);
        put16(archive, 0);
        put16(archive, 0);
        // The count goes in twice, for this disk and for the whole archive, which are the same in
        // a single-disk file.
        put16(archive, count);
        put16(archive, count);
        put32(archive, static_cast<std::uint32_t>(directory.size()));
        put32(archive, directoryOffset);
        put16(archive, 0);
        return archive;
    }

    // Little-endian writers, also for tests that patch fields of an archive in place.
    static void put16(QByteArray& buffer, std::uint16_t value)
    {
        buffer.append(static_cast<char>(value & 0xFF));
        buffer.append(static_cast<char>(value >> 8));
    }
    // The low half goes first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
    static void put32(QByteArray& buffer, std::uint32_t value)
    {
        put16(buffer, static_cast<std::uint16_t>(value & 0xFFFF));
        put16(buffer, static_cast<std::uint16_t>(value >> 16));
    }

private:
    static std::uint32_t sizeOf(const QByteArray& data) { return static_cast<std::uint32_t>(data.size()); }

    std::vector<Entry> m_entries;
};

} // namespace sorvane::test
