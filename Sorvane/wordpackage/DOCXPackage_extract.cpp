#include "wordpackage/DOCXPackage.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "wordpackage/ZipDirectory.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace sorvane::DOCXPackage {

namespace {

constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t deflatedMethod = 8;
constexpr qsizetype inflateChunkSize = 64 * 1024;

// Damaged contents: a local header that is missing or out of place, data that is not what the directory
// declares. The unpacking tool this replaces failed on exactly these, and the package was then refused with
// this sentence.
[[noreturn]] void refuseAsUnassembled()
{
    throw ConversionError(QStringLiteral("The Word package could not be assembled."));
}

// A compression method other than stored or deflated: the package may be intact, but its parts cannot be read.
[[noreturn]] void refuseAsUnreadable()
{
    throw ConversionError(QStringLiteral("The Word package could not be read."));
}

// Owns a raw-deflate inflater for one entry.
class Inflater {
public:
    Inflater()
    {
        const int result = inflateInit2(&m_stream, -MAX_WBITS);
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (result != Z_OK)
            refuseAsUnassembled();
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates the whole input, refusing it unless it comes to exactly the declared size. Output is never held
    // beyond that size, however much the data would expand.
    QByteArray inflateAll(QByteArrayView input, std::uint32_t declaredSize)
    {
        m_stream.next_in = reinterpret_cast<const Bytef*>(input.data());
        m_stream.avail_in = static_cast<uInt>(input.size());
        QByteArray output;
        std::array<char, inflateChunkSize> chunk;
        for (;;) {
            checkCancellation();
            m_stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            m_stream.avail_out = static_cast<uInt>(chunk.size());
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result == Z_MEM_ERROR)
                throw std::bad_alloc();
            // Z_BUF_ERROR here means the input ran out before the stream ended.
            if (result != Z_OK && result != Z_STREAM_END)
                refuseAsUnassembled();
            const qsizetype produced = inflateChunkSize - static_cast<qsizetype>(m_stream.avail_out);
            if (output.size() + produced > qsizetype{declaredSize})
                refuseAsUnassembled();
            output.append(chunk.data(), produced);
            if (result == Z_STREAM_END)
                break;
        }
        if (output.size() != qsizetype{declaredSize})
            refuseAsUnassembled();
        return output;
    }

private:
    z_stream m_stream{};
};

// Where one accepted file entry's record lies in the package, and how its data is stored, as its
// central-directory header and local header describe them.
struct EntryRecord {
    std::uint16_t method = storedMethod;
    std::uint32_t expectedCrc = 0;
    qsizetype localHeader = 0;
    qsizetype dataStart = 0;
    qsizetype compressedSize = 0;

    qsizetype end() const { return dataStart + compressedSize; }
};

EntryRecord locateEntry(QByteArrayView package, const ZipDirectory& directory, const ZipDirectoryEntry& entry)
{
    const qsizetype header = entry.headerOffset;
    EntryRecord record;
    record.method = readUInt16LE(package, header + 10);
    record.expectedCrc = readUInt32LE(package, header + 16);
    record.compressedSize = readUInt32LE(package, header + 20);
    record.localHeader = readUInt32LE(package, header + 42);
    if (record.method != storedMethod && record.method != deflatedMethod)
        refuseAsUnreadable();

    // Entry data must lie wholly in the bytes before the central directory, where the reader's rules do not
    // reach, so that no entry can be made of directory records. That alone does not keep entries apart from
    // each other: refuseOverlaps does.
    const qsizetype dataLimit = directory.directoryOffset();
    if (record.localHeader + localHeaderSize > dataLimit
        || readUInt32LE(package, record.localHeader) != localHeaderSignature)
        refuseAsUnassembled();
    record.dataStart = record.localHeader + localHeaderSize + readUInt16LE(package, record.localHeader + 26)
        + readUInt16LE(package, record.localHeader + 28);
    if (record.end() > dataLimit)
        refuseAsUnassembled();
    return record;
}

// Two directory entries that share a local record, or whose records overlap, make the same bytes count
// twice: the classic way to make a small archive unpack to far more than it holds. Every record, header to
// end of data, must have bytes of its own.
void refuseOverlaps(std::vector<EntryRecord> records)
{
    std::sort(records.begin(), records.end(),
        [](const EntryRecord& left, const EntryRecord& right) { return left.localHeader < right.localHeader; });
    for (std::size_t index = 1; index < records.size(); ++index) {
        if (records[index].localHeader < records[index - 1].end())
            refuseAsUnassembled();
    }
}

QByteArray readEntry(QByteArrayView package, const EntryRecord& record, std::uint32_t uncompressedSize)
{
    const QByteArrayView stored = package.sliced(record.dataStart, record.compressedSize);
    QByteArray data;
    if (record.method == storedMethod) {
        if (record.compressedSize != qsizetype{uncompressedSize})
            refuseAsUnassembled();
        data = stored.toByteArray();
    } else {
        Inflater inflater;
        data = inflater.inflateAll(stored, uncompressedSize);
    }
    if (crc32(data) != record.expectedCrc)
        refuseAsUnassembled();
    return data;
}

} // namespace

std::map<QString, QByteArray> extractParts(QByteArrayView package)
{
    const std::optional<ZipDirectory> directory = ZipDirectory::read(package);
    if (!directory)
        refuseAsUnassembled();

    // Every record is located, and the records checked against each other, before anything is inflated.
    std::vector<const ZipDirectoryEntry*> files;
    std::vector<EntryRecord> records;
    for (const ZipDirectoryEntry& entry : directory->entries()) {
        if (entry.isFolder())
            continue; // a folder, which holds no data of its own
        files.push_back(&entry);
        records.push_back(locateEntry(package, *directory, entry));
    }
    refuseOverlaps(records);

    std::map<QString, QByteArray> parts;
    qsizetype extractedSize = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        checkCancellation();
        const ZipDirectoryEntry& entry = *files[index];
        // Each entry is held to its declared size, and the reader held the declared sizes together to the
        // limit; the running total keeps the limit even so.
        if (extractedSize + qsizetype{entry.uncompressedSize} > qsizetype{maximumExpandedSize})
            refuseAsExpandingBeyondLimit();
        QByteArray data = readEntry(package, records[index], entry.uncompressedSize);
        extractedSize += data.size();
        // Keyed by path, as the files would be on disk; the reader let no two entries share one.
        parts.emplace(entry.path, std::move(data));
    }
    return parts;
}

} // namespace sorvane::DOCXPackage
