/*
 * Exercises the compound file reader on files assembled by CompoundFileBuilder. Streams of known
 * bytes are built, parsed and compared with what rootStream returns. The builder also reports
 * where it put its structures, which lets the last test damage one of them in a good file and
 * expect MalformedBinaryError.
 */
#include "documents/CompoundFile.h"

#include "CompoundFileBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace sorvane {
namespace {

using test::CompoundFileBuilder;

// Makes bytes that vary along the stream and with the seed, so a swapped or repeated sector shows
// in a comparison. i * 31 alone repeats every 256 bytes and would make all 512-byte sectors alike;
// i / 251 breaks that period. With seed 3, byte 0 is 21 and byte 251 is (7781 + 21 + 1) & 0xFF =
// 123.
QByteArray patterned(qsizetype size, int seed)
{
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return data;
}

// Copies the code units in the machine's own byte order, two bytes each and without a terminator.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// sectorShift is the power of two of the sector size: 9 gives 512 bytes, 12 gives 4096.
// inMiniStream is checked against the builder's report, so a case can't quietly exercise the other
// kind of storage.
struct StreamCase {
    unsigned sectorShift;
    qsizetype size;
    bool inMiniStream;
};

class CompoundFileStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(CompoundFileStreams, readsEachStreamBackExactlyFromWhereItWasPut)
{
    const StreamCase c = GetParam();
    const QByteArray wanted = patterned(c.size, 3);
    // The neighbours of 70 and 5000 bytes lie on either side of the 4096-byte cutoff, so the
    // wanted stream shares its kind of storage with one of them. A wrong start or length would
    // then pick up foreign bytes.
    const CompoundFileBuilder::Built built = CompoundFileBuilder(c.sectorShift)
                                                 .stream(QStringLiteral("Before"), patterned(70, 1))
                                                 .stream(QStringLiteral("Wanted"), wanted)
                                                 .stream(QStringLiteral("After"), patterned(5000, 2))
                                                 .build();
    ASSERT_EQ(built.placements.at(QStringLiteral("Wanted")).inMiniStream, c.inMiniStream);

    const CompoundFile file = CompoundFile::parse(built.bytes);
    EXPECT_EQ(file.sectorSize(), qsizetype(1) << c.sectorShift);
    EXPECT_EQ(file.rootStream(u"Wanted"), wanted);
    EXPECT_EQ(file.rootStream(u"Before"), patterned(70, 1));
    EXPECT_EQ(file.rootStream(u"After"), patterned(5000, 2));
    EXPECT_EQ(file.rootStream(u"Missing"), std::nullopt);
}

// Streams below 4096 bytes go to the mini stream, larger ones to ordinary sectors, hence the pair
// 4095 and 4096. Sizes such as 10001 end inside a sector: 20 sectors hold 10240 bytes, and the
// last 239 must not be returned.
INSTANTIATE_TEST_SUITE_P(SectorSizesAndCutoff, CompoundFileStreams,
    testing::Values(StreamCase{9, 1, true}, StreamCase{9, 4095, true}, StreamCase{9, 4096, false},
        StreamCase{9, 10001, false}, StreamCase{12, 100, true}, StreamCase{12, 4096, false},
        StreamCase{12, 70000, false}));

TEST(CompoundFile, findsFatSectorsListedBeyondTheHeaderThroughTheDifat)
{
    // 110 FAT sectors of 128 entries: one more than the header can list.
    const QByteArray big = patterned(110 * 128 * 512, 5);
    const CompoundFileBuilder::Built built = CompoundFileBuilder(9).stream(QStringLiteral("Big"), big).build();
    // Without a DIFAT sector in the file, the comparison below would pass without touching the
    // path under test.
    ASSERT_FALSE(built.difatSectors.empty());
    EXPECT_EQ(CompoundFile::parse(built.bytes).rootStream(u"Big"), big);
}

TEST(CompoundFile, comparesStreamNamesWithoutRegardToCase)
{
    const CompoundFile file =
        CompoundFile::parse(CompoundFileBuilder().stream(QStringLiteral("WordDocument"), "x").build().bytes);
    EXPECT_TRUE(file.hasRootStream(u"worddocument"));
    EXPECT_EQ(file.rootStream(u"WORDDOCUMENT"), QByteArray("x"));
}

TEST(CompoundFile, answersWhetherTheRootHoldsAWordDocumentStream)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool expected;
    };
    // The raw bytes of the name, to catch an answer found by searching the file instead of reading
    // its directory.
    const QByteArray mentionOnly = utf16(QStringLiteral("WordDocument"));
    QByteArray truncated = CompoundFileBuilder().stream(QStringLiteral("WordDocument"), "x").build().bytes;
    // The header takes 512 bytes, so the cut falls inside it while the signature at the start
    // stays whole. The answer must be false, not an exception.
    truncated.truncate(300);
    const Case cases[] = {
        {"a Word document stream", CompoundFileBuilder().stream(QStringLiteral("WordDocument"), "x").build().bytes,
            true},
        {"the stream among others",
            CompoundFileBuilder()
                .stream(QStringLiteral("SummaryInformation"), "s")
                .stream(QStringLiteral("1Table"), "t")
                .stream(QStringLiteral("WordDocument"), patterned(9000, 1))
                .build()
                .bytes,
            true},
        {"the name only inside another stream",
            CompoundFileBuilder().stream(QStringLiteral("Workbook"), mentionOnly + mentionOnly).build().bytes, false},
        {"a storage of that name", CompoundFileBuilder().storage(QStringLiteral("WordDocument")).build().bytes,
            false},
        {"a header cut short", truncated, false},
        {"no compound file at all", mentionOnly + QByteArray(600, '\0'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompoundFile::holdsWordDocument(c.bytes), c.expected) << c.name;
}

// Each case breaks one structure of an otherwise good file; reading the stream must end in
// MalformedBinaryError, never in a crash, a hang or a partial stream.
TEST(CompoundFile, refusesBrokenStructures)
{
    using Built = CompoundFileBuilder::Built;
    struct Case {
        const char* name;
        unsigned sectorShift;
        std::function<void(Built&)> breakIt;
    };
    // Returns a reference into built, and the name must be one of the two streams made in the loop
    // below.
    const auto placement = [](Built& built, const char* name) -> CompoundFileBuilder::Placement& {
        return built.placements.at(QString::fromLatin1(name));
    };
    const Case cases[] = {
        {"a FAT chain that loops back to its start", 9,
            [&](Built& b) {
                const auto& sectors = placement(b, "Big").sectors;
                // The last sector's entry, which ended the chain, now leads back to the first. A
                // reader waiting for an end mark would never finish.
                b.putU32(b.fatEntryOffset(sectors.back()), sectors.front());
            }},
        {"a FAT chain that loops in 4096-byte sectors", 12,
            [&](Built& b) {
                const auto& sectors = placement(b, "Big").sectors;
                // A shorter loop near the start: the second sector leads back to the first, and
                // the rest of the chain is never reached.
                b.putU32(b.fatEntryOffset(sectors[1]), sectors[0]);
            }},
        {"a FAT chain that ends early", 9,
            [&](Built& b) { b.putU32(b.fatEntryOffset(placement(b, "Big").sectors[2]), 0xFFFFFFFE); }},
        {"a FAT chain through a free sector", 9,
            [&](Built& b) { b.putU32(b.fatEntryOffset(placement(b, "Big").sectors[2]), 0xFFFFFFFF); }},
        {"a stream starting beyond the file", 9,
            [&](Built& b) { b.putU32(placement(b, "Big").directoryEntryOffset + 116, 0x00100000); }},
        {"a chain stepping beyond the FAT", 12,
            [&](Built& b) { b.putU32(b.fatEntryOffset(placement(b, "Big").sectors[0]), 0x7FFFFFF0); }},
        {"a stream larger than the file", 9,
            [&](Built& b) { b.putU32(placement(b, "Big").directoryEntryOffset + 120, 0x01000000); }},
        {"a 64-bit stream size that wraps when rounded up to sectors", 12,
            [&](Built& b) {
                // The low and high halves of the size both become all ones. Rounding 2^64 - 1 up
                // to 4096-byte sectors adds 4095 and wraps to 4094, so a limit checked only after
                // the rounding would see a tiny stream.
                b.putU32(placement(b, "Big").directoryEntryOffset + 120, 0xFFFFFFFF);
                b.putU32(placement(b, "Big").directoryEntryOffset + 124, 0xFFFFFFFF);
            }},
        {"a mini chain that loops", 9,
            [&](Built& b) {
                const auto& sectors = placement(b, "Small").sectors;
                b.putU32(b.miniFatEntryOffset(sectors.back()), sectors.front());
            }},
        {"a mini stream starting beyond the mini stream", 9,
            [&](Built& b) { b.putU32(placement(b, "Small").directoryEntryOffset + 116, 5000); }},
        {"a mini chain stepping beyond the mini FAT", 12,
            [&](Built& b) { b.putU32(b.miniFatEntryOffset(placement(b, "Small").sectors[0]), 0x00FFFFFF); }},
        {"a directory chain that loops", 9,
            [&](Built& b) { b.putU32(b.fatEntryOffset(b.directorySectors.back()), b.directorySectors.front()); }},
        {"a FAT sector beyond the file", 9, [&](Built& b) { b.putU32(76, 0x00FFFFFF); }},
        {"more FAT sectors than the DIFAT lists", 9, [&](Built& b) { b.putU32(44, 3); }},
        {"a directory sibling that points to itself", 9,
            [&](Built& b) {
                const qsizetype entry = placement(b, "Small").directoryEntryOffset;
                // Directory entries are 128 bytes long, so the distance from the first directory
                // sector divided by 128 is the entry's own index; an entry 256 bytes in has index
                // 2. Offset 72 holds the right sibling link.
                b.putU32(entry + 72, static_cast<std::uint32_t>((entry - b.sectorOffset(b.directorySectors[0])) / 128));
            }},
        {"a directory link beyond the directory", 9,
            [&](Built& b) { b.putU32(b.sectorOffset(b.directorySectors[0]) + 76, 9999); }},
        {"512-byte sectors in a version 4 header", 9, [&](Built& b) { b.bytes[26] = 4; }},
        {"a big-endian byte order mark", 9, [&](Built& b) {
                b.bytes[28] = '\xFF';
                b.bytes[29] = '\xFE';
            }},
        {"the file cut inside the stream", 9, [&](Built& b) { b.bytes.chop(1000); }},
    };
    for (const Case& c : cases) {
        // Small takes five 64-byte mini sectors. Big takes 97 sectors of 512 bytes or 13 of 4096,
        // so the sector indices used by the cases exist at both sizes.
        Built built = CompoundFileBuilder(c.sectorShift)
                          .stream(QStringLiteral("Small"), patterned(300, 1))
                          .stream(QStringLiteral("Big"), patterned(12 * 4096 + 17, 2))
                          .build();
        // Shows that the file was good before the damage, so that a throw below can be put down to
        // breakIt.
        ASSERT_TRUE(CompoundFile::parse(built.bytes).rootStream(u"Big").has_value()) << c.name;
        c.breakIt(built);
        // Whether parse or a later read throws is left open. Both streams are read because some
        // cases damage just one of them.
        EXPECT_THROW(
            {
                const CompoundFile file = CompoundFile::parse(built.bytes);
                (void)file.rootStream(u"Big");
                (void)file.rootStream(u"Small");
            },
            MalformedBinaryError)
            << c.name;
    }
}

} // namespace
} // namespace sorvane
