/*
 * Walks the chain of directories in a TIFF or BigTIFF structure and gathers the size, orientation,
 * resolution and colour profile each one states. The walk reaches its bytes through a callback and
 * an opaque context, so the same code serves a whole file (probeTiff) and an EXIF block in memory
 * (readExif). One TiffReader lives for the whole walk: it holds the byte order and offset width
 * that the header sets before any directory is read, and the entry budget and profile cache that
 * the directories share. A read past the end comes back as an empty optional, which ends the walk
 * but keeps the directories already finished.
 */
#include "platform/image/ImageProbe.h"

#include "platform/image/ImageFileReader.h"

#include <cmath>
#include <set>

namespace sorvane {

namespace {

// State of one walk. bytes and context belong together, since the callback casts context back to
// the type it expects.
struct TiffReader {
    TiffBytes bytes = nullptr;
    void* context = nullptr;
    bool bigEndian = false;
    // BigTIFF widens offsets and counts to eight bytes and a directory entry to twenty.
    bool big = false;
    // Directory entries left to read: a hostile chain of many full directories ends here instead of taking
    // minutes.
    std::int64_t entryBudget = 4'000'000;
    // Directories commonly share one profile; it is read once and shared rather than copied per directory.
    std::int64_t profileOffset = -1;
    std::int64_t profileSize = 0;
    QByteArray profile;

    // Reads an unsigned number of 1, 2 or 4 bytes; any other size is read as 4. The view's length
    // is checked first, so a short read gives none instead of a HeaderReadError.
    std::optional<std::uint32_t> number(std::int64_t offset, int size) const
    {
        const QByteArrayView view = bytes(context, offset, size);
        if (view.size() < size)
            return std::nullopt;
        const HeaderBytes fields(view);
        if (size == 1)
            return fields.u8(0);
        if (size == 2)
            return bigEndian ? fields.u16BigEndian(0) : fields.u16(0);
        return bigEndian ? fields.u32BigEndian(0) : fields.u32(0);
    }

    // An offset or count of the file's own width; none past the end or beyond what a file offset can hold.
    std::optional<std::int64_t> offset(std::int64_t at) const
    {
        if (!big)
            return number(at, 4);
        const auto first = number(at, 4);
        const auto second = number(at + 4, 4);
        if (!first || !second)
            return std::nullopt;
        // The file's byte order also decides which half comes first: little-endian words 16, 0
        // make 16, and big-endian words 0, 16 make the same.
        const std::uint64_t high = bigEndian ? *first : *second;
        const std::uint64_t low = bigEndian ? *second : *first;
        // A high half above this would set the sign bit and make the offset negative.
        if (high > 0x7FFFFFFF)
            return std::nullopt;
        return std::int64_t((high << 32) | low);
    }
    // A count: eight bytes in BigTIFF, narrowSize bytes in TIFF.
    std::optional<std::int64_t> count(std::int64_t at, int narrowSize) const
    {
        if (big)
            return offset(at);
        const std::optional<std::uint32_t> value = number(at, narrowSize);
        if (!value)
            return std::nullopt;
        return std::int64_t(*value);
    }
    int offsetSize() const { return big ? 8 : 4; }
    int entrySize() const { return big ? 20 : 12; }
};

int typeSize(std::uint32_t type)
{
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4: // LONG
    case 9: // SLONG
    case 11: // FLOAT
        return 4;
    case 5: // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
        return 8;
    // An unlisted type has size 0, so its entry counts as inline and no pointer is followed; the
    // value readers then give none for it.
    default:
        return 0;
    }
}

struct Entry {
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::int64_t count = 0;
    // Where the value lies: inside the entry when it fits in four bytes.
    std::int64_t valueOffset = 0;
};

// First value of an entry of unsigned integer type; none for signed and other types, or for an
// entry without values.
std::optional<std::int64_t> integerValue(const TiffReader& reader, const Entry& entry)
{
    if (entry.count < 1)
        return std::nullopt;
    if (entry.type == 3)
        return reader.number(entry.valueOffset, 2);
    if (entry.type == 4)
        return reader.number(entry.valueOffset, 4);
    if (entry.type == 1)
        return reader.number(entry.valueOffset, 1);
    // Eight-byte integers are read only in BigTIFF, because offset() reads just four bytes
    // otherwise.
    if (entry.type == 16 && reader.big)
        return reader.offset(entry.valueOffset);
    return std::nullopt;
}

// First value as a fraction, so 720000/10000 gives 72; a plain integer is accepted too. A zero
// denominator gives none.
std::optional<double> rationalValue(const TiffReader& reader, const Entry& entry)
{
    if (entry.count < 1)
        return std::nullopt;
    if (entry.type == 5) {
        const auto numerator = reader.number(entry.valueOffset, 4);
        const auto denominator = reader.number(entry.valueOffset + 4, 4);
        if (!numerator || !denominator || *denominator == 0)
            return std::nullopt;
        return double(*numerator) / double(*denominator);
    }
    if (const auto integer = integerValue(reader, entry))
        return double(*integer);
    return std::nullopt;
}

// Reads one directory; returns the offset of the next one (0 at the end of the chain).
std::optional<std::int64_t> readDirectory(TiffReader& reader, std::int64_t offset, TiffDirectoryFacts& facts)
{
    const std::optional<std::int64_t> count = reader.count(offset, 2);
    if (!count)
        return std::nullopt;
    // The stated count is charged before any entry is read. A TIFF directory states at most 65535
    // entries, so 61 full ones fit in the budget and the 62nd ends the walk.
    reader.entryBudget -= *count;
    if (reader.entryBudget < 0)
        return std::nullopt;
    const std::int64_t entries = offset + (reader.big ? 8 : 2);
    for (std::int64_t i = 0; i < *count; ++i) {
        const std::int64_t at = entries + i * reader.entrySize();
        Entry entry;
        const auto tag = reader.number(at, 2);
        const auto type = reader.number(at + 2, 2);
        const std::optional<std::int64_t> valueCount = reader.count(at + 4, 4);
        if (!tag || !type || !valueCount)
            return std::nullopt;
        entry.tag = *tag;
        entry.type = *type;
        entry.count = *valueCount;
        // The value field follows tag, type and count: at byte 8 of a TIFF entry and byte 12 of a
        // BigTIFF one.
        const std::int64_t valueAt = at + 4 + reader.offsetSize();
        // Counts of BigTIFF are eight bytes wide; a count this large is damage, and the product must not overflow.
        if (entry.count > (std::int64_t(1) << 40))
            return std::nullopt;
        const std::int64_t size = std::int64_t(typeSize(entry.type)) * entry.count;
        // The field holds the value itself up to 4 bytes in TIFF or 8 in BigTIFF, else a pointer
        // to it. A RATIONAL is therefore inline only in BigTIFF.
        if (size <= reader.offsetSize()) {
            entry.valueOffset = valueAt;
        } else {
            const auto pointer = reader.offset(valueAt);
            if (!pointer)
                return std::nullopt;
            entry.valueOffset = *pointer;
        }
        switch (entry.tag) {
        case 256:
            facts.width = integerValue(reader, entry);
            break;
        case 257:
            facts.height = integerValue(reader, entry);
            break;
        case 274:
            facts.orientation = integerValue(reader, entry);
            break;
        case 282:
            facts.xResolution = rationalValue(reader, entry);
            break;
        case 283:
            facts.yResolution = rationalValue(reader, entry);
            break;
        case 296:
            // An unreadable unit leaves the default of inches in place.
            if (const auto unit = integerValue(reader, entry))
                facts.resolutionUnit = *unit;
            break;
        case 34675:
            if ((entry.type == 7 || entry.type == 1)
                && (entry.valueOffset != reader.profileOffset || entry.count != reader.profileSize)) {
                const QByteArrayView profile = reader.bytes(reader.context, entry.valueOffset, entry.count);
                // The place is remembered even when the read came up short, so later directories
                // naming it get the same empty profile without another read.
                reader.profileOffset = entry.valueOffset;
                reader.profileSize = entry.count;
                reader.profile = profile.size() == std::int64_t(entry.count) ? profile.toByteArray() : QByteArray();
            }
            if (entry.valueOffset == reader.profileOffset)
                facts.iccProfile = reader.profile;
            break;
        default:
            break;
        }
    }
    // The next directory's offset follows the last entry: with 10 entries at offset 8 in TIFF, at
    // 8 + 2 + 120 = 130. If it cannot be read, the chain ends but this directory still counts.
    const auto next = reader.offset(entries + *count * reader.entrySize());
    return next.value_or(0);
}

QByteArrayView fileBytes(void* context, std::int64_t offset, std::int64_t count)
{
    return static_cast<ImageFileReader*>(context)->bytes(offset, count);
}

// Clips a request to the block's end; number() notices the shorter view and gives none.
QByteArrayView blockBytes(void* context, std::int64_t offset, std::int64_t count)
{
    const QByteArrayView block = *static_cast<const QByteArrayView*>(context);
    if (offset < 0 || count < 0 || offset >= block.size())
        return {};
    return block.sliced(offset, std::min<std::int64_t>(count, block.size() - offset));
}

} // namespace

// None means the header is not TIFF's, while an empty list means the first directory could not be
// read; both callers treat the two alike.
std::optional<std::vector<TiffDirectoryFacts>> readTiffDirectories(TiffBytes bytes, void* context,
                                                                   std::size_t maximumDirectories)
{
    const QByteArrayView header = bytes(context, 0, 8);
    if (header.size() < 8)
        return std::nullopt;
    TiffReader reader;
    reader.bytes = bytes;
    reader.context = context;
    reader.bigEndian = false;
    if (header.startsWith("MM"))
        reader.bigEndian = true;
    else if (!header.startsWith("II"))
        return std::nullopt;
    // The byte order has to be set by now, as the version is the first number read with it.
    const std::optional<std::uint32_t> version = reader.number(2, 2);
    std::int64_t offset = 0;
    if (version == 42u) {
        // The eight header bytes were checked above, so this read has a value.
        offset = *reader.number(4, 4);
    } else if (version == 43u) {
        // BigTIFF: the offset size (always 8) and a zero word come before the first directory's offset.
        reader.big = true;
        const std::optional<std::int64_t> first = reader.offset(8);
        if (reader.number(4, 2) != 8u || reader.number(6, 2) != 0u || !first)
            return std::nullopt;
        offset = *first;
    } else {
        return std::nullopt;
    }
    std::vector<TiffDirectoryFacts> directories;
    std::set<std::int64_t> visited;
    // Offset 0 marks the end of the chain, and insert reports false for an offset already visited,
    // which breaks loops.
    while (offset != 0 && directories.size() < maximumDirectories && visited.insert(offset).second) {
        TiffDirectoryFacts facts;
        const auto next = readDirectory(reader, offset, facts);
        if (!next)
            break;
        directories.push_back(std::move(facts));
        offset = *next;
    }
    return directories;
}

std::optional<TiffDirectoryFacts> readExif(QByteArrayView exif)
{
    // Offsets inside the block count from the TIFF header, so the prefix has to go before anything
    // is read.
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    // The context points at the local view, which outlives the call. The limit of 1 leaves later
    // directories unread.
    const auto directories = readTiffDirectories(blockBytes, &exif, 1);
    if (!directories || directories->empty())
        return std::nullopt;
    return directories->front();
}

void applyTiffResolution(const TiffDirectoryFacts& facts, ImageFrameInfo& frame)
{
    // Factor from the stated unit to inches: 100 dots per centimetre become 254 per inch. A
    // resolution the directory lacks leaves the frame's value as it was.
    double perInch = 0;
    if (facts.resolutionUnit == 2)
        perInch = 1;
    else if (facts.resolutionUnit == 3)
        perInch = 2.54;
    else
        return;
    if (facts.xResolution)
        frame.dpiWidth = *facts.xResolution * perInch;
    if (facts.yResolution)
        frame.dpiHeight = *facts.yResolution * perInch;
}

std::optional<ImageProbe> probeTiff(ImageFileReader& file)
{
    // A thousand-page limit applies later; counting stops well past it so a lying chain cannot run forever.
    const auto directories = readTiffDirectories(fileBytes, &file, 100000);
    if (!directories || directories->empty())
        return std::nullopt;
    // frameCount stays at -1, so the entries are the count. A directory that states no size still
    // becomes a frame, with its width and height unset.
    ImageProbe probe;
    probe.typeIdentifier = QStringLiteral("image/tiff");
    for (const TiffDirectoryFacts& facts : *directories) {
        ImageFrameInfo frame;
        frame.pixelWidth = facts.width;
        frame.pixelHeight = facts.height;
        frame.orientation = facts.orientation;
        frame.iccProfile = facts.iccProfile;
        applyTiffResolution(facts, frame);
        probe.frames.push_back(std::move(frame));
    }
    return probe;
}

} // namespace sorvane
