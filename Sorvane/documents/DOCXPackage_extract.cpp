#include "DOCXPackage.h"

#include "Cancellation.h"
#include "ConversionError.h"
#include "ZipDirectory.h"

#define ZLIB_CONST
#include <zlib.h>

#include <array>
#include <new>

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

// The bytes of one accepted file entry, as its central-directory header describes them.
QByteArray readEntry(QByteArrayView package, const ZipDirectory& directory, const ZipDirectoryEntry& entry)
{
    const qsizetype header = entry.headerOffset;
    const std::uint16_t method = readUInt16LE(package, header + 10);
    const std::uint32_t expectedCrc = readUInt32LE(package, header + 16);
    const qsizetype compressedSize = readUInt32LE(package, header + 20);
    const qsizetype localHeader = readUInt32LE(package, header + 42);
    if (method != storedMethod && method != deflatedMethod)
        refuseAsUnreadable();

    // Entry data must lie wholly in the bytes before the central directory, where the reader's rules do not
    // reach, so that no entry can be made of directory records or of another entry's header.
    const qsizetype dataLimit = directory.directoryOffset();
    if (localHeader + localHeaderSize > dataLimit || readUInt32LE(package, localHeader) != localHeaderSignature)
        refuseAsUnassembled();
    const qsizetype dataStart = localHeader + localHeaderSize + readUInt16LE(package, localHeader + 26)
        + readUInt16LE(package, localHeader + 28);
    if (dataStart + compressedSize > dataLimit)
        refuseAsUnassembled();
    const QByteArrayView stored = package.sliced(dataStart, compressedSize);

    QByteArray data;
    if (method == storedMethod) {
        if (compressedSize != qsizetype{entry.uncompressedSize})
            refuseAsUnassembled();
        data = stored.toByteArray();
    } else {
        Inflater inflater;
        data = inflater.inflateAll(stored, entry.uncompressedSize);
    }
    if (crc32(data) != expectedCrc)
        refuseAsUnassembled();
    return data;
}

} // namespace

std::map<QString, QByteArray> extractParts(QByteArrayView package)
{
    const std::optional<ZipDirectory> directory = ZipDirectory::read(package);
    if (!directory)
        refuseAsUnassembled();

    std::map<QString, QByteArray> parts;
    qsizetype extractedSize = 0;
    for (const ZipDirectoryEntry& entry : directory->entries()) {
        checkCancellation();
        if (entry.name.endsWith(QLatin1Char('/')))
            continue; // a folder, which holds no data of its own
        // Each entry is held to its declared size, and the reader held the declared sizes together to the
        // limit; the running total keeps the limit even so.
        if (extractedSize + qsizetype{entry.uncompressedSize} > qsizetype{maximumExpandedSize})
            refuseAsExpandingBeyondLimit();
        QByteArray data = readEntry(package, *directory, entry);
        extractedSize += data.size();
        parts.emplace(entry.name, std::move(data));
    }
    return parts;
}

} // namespace sorvane::DOCXPackage
