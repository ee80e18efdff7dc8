/*
 * Feeds archives to extractParts and compares the map of path to bytes it returns, or the text of
 * the ConversionError it throws. Good packages come from makeArchive or from ZipBuilder, which can
 * also write deflated entries and directories. Damaged ones start as a good ZipBuilder or
 * makeArchive package, and one aspect is then spoiled, either in the builder's last entry before
 * build() or in the finished bytes at a known ZIP offset. The byte patches rely on the end record
 * being the last 22 bytes, so those packages must carry no archive comment.
 */
#include "wordpackage/DOCXPackage.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "ZipBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>

namespace sorvane::DOCXPackage {
namespace {

using test::ZipBuilder;

// Text that deflate shrinks well, long enough to take several of the unpacker's chunks.
QByteArray longText()
{
    // Each line has 17 fixed bytes plus its number, 428,890 bytes in all. The numbers differ, so a
    // chunk that is lost, repeated or misplaced changes the text and breaks the comparison.
    QByteArray text;
    for (int line = 0; line < 20000; ++line)
        text.append("<w:p>line ").append(QByteArray::number(line)).append("</w:p>\n");
    return text;
}

TEST(DOCXPackageExtractParts, GivesEveryFileOfAWrittenPackage)
{
    const PartsList parts{{QStringLiteral("[Content_Types].xml"), QByteArrayLiteral("<Types/>")},
        {QStringLiteral("word/document.xml"), longText()}, {QStringLiteral("word/empty.xml"), {}}};
    // The empty part is expected too: it must come back as a key with no bytes, not be dropped.
    std::map<QString, QByteArray> expected;
    for (const PackagePart& part : parts)
        expected.emplace(part.name, part.data);
    EXPECT_EQ(extractParts(makeArchive(parts)), expected);
}

TEST(DOCXPackageExtractParts, InflatesDeflatedEntriesAndSkipsDirectories)
{
    // The text is kept in a variable because it serves both as the input to deflate and as the
    // expected output.
    const QByteArray text = longText();
    const QByteArray package = ZipBuilder()
                                   .directory("word/")
                                   .directory("word/media/")
                                   .deflated("word/document.xml", text)
                                   .stored("word/media/image1.png", "\x89PNG")
                                   .deflated("[Content_Types].xml", {})
                                   .build();
    // Five entries go in and three come out, as the two directories give no key. The deflated
    // entry without content still gives one.
    const std::map<QString, QByteArray> expected{{QStringLiteral("word/document.xml"), text},
        {QStringLiteral("word/media/image1.png"), QByteArrayLiteral("\x89PNG")},
        {QStringLiteral("[Content_Types].xml"), {}}};
    EXPECT_EQ(extractParts(package), expected);
}

TEST(DOCXPackageExtractParts, KeysPartsByTheirPathsAsAFileSystemResolvesThem)
{
    // The accented names are spelled as raw UTF-8 bytes: one as a single composed letter, the
    // other as a plain e followed by a combining accent. They must stay two keys.
    const QByteArray package = ZipBuilder()
                                   .stored("./word/document.xml", "<w:document/>")
                                   .deflated("word//media/./x.png", "\x89PNG")
                                   .directory("./word/")
                                   .stored("caf\xC3\xA9", "composed")
                                   .stored("cafe\xCC\x81", "decomposed")
                                   .build();
    // Dot pieces and doubled slashes vanish from the keys, and "./word/" leaves no key because it
    // is a directory.
    const std::map<QString, QByteArray> expected{{QStringLiteral("word/document.xml"), "<w:document/>"},
        {QStringLiteral("word/media/x.png"), "\x89PNG"}, {QStringLiteral("caf\u00e9"), "composed"},
        {QStringLiteral("cafe\u0301"), "decomposed"}};
    EXPECT_EQ(extractParts(package), expected);
}

// One damaged package and the message it must produce. The package is a function, so it is built
// when its row runs, under that row's trace label.
struct ExtractionCase {
    const char* label;
    std::function<QByteArray()> package;
    QString error;
};

// These texts must stand above the table: objects of one source file are initialised in order of
// definition, and the table copies them.
const QString unassembled = QStringLiteral("The Word package could not be assembled.");
const QString unreadable = QStringLiteral("The Word package could not be read.");

using EntryChange = std::function<void(ZipBuilder::Entry&)>;

// A two-entry package whose second entry, stored or deflated, is changed before the package is built.
QByteArray withStoredEntry(const EntryChange& change)
{
    // The change is applied after the entry is added and before build(), so the wrong value goes
    // into the package as written. The first entry stays whole, which leaves the second as the
    // only cause of a refusal.
    ZipBuilder builder;
    builder.stored("a.txt", "first").stored("word/document.xml", "<w:document/>");
    change(builder.last());
    return builder.build();
}

QByteArray withDeflatedEntry(const EntryChange& change)
{
    ZipBuilder builder;
    builder.stored("a.txt", "first").deflated("word/document.xml", longText());
    change(builder.last());
    return builder.build();
}

// Where the n-th central-directory header of a package starts.
qsizetype centralHeader(const QByteArray& package, int index)
{
    // Offset 16 of the end record holds the start of the directory. A header is 46 bytes plus its
    // name: with two records of 39 bytes, header 0 is at 78 and header 1 at 78 + 46 + 5 = 129. The
    // remainder keeps the 16-bit name length and drops the extra-field length read along with it.
    qsizetype header = readUInt32LE(package, package.size() - 22 + 16);
    for (int skipped = 0; skipped < index; ++skipped)
        header += 46 + readUInt32LE(package, header + 28) % 0x10000; // no extra fields or comments here
    return header;
}

void put32At(QByteArray& package, qsizetype offset, std::uint32_t value)
{
    // Four bytes replace four, so the package keeps its length and offsets computed earlier stay
    // right.
    QByteArray field;
    ZipBuilder::put32(field, value);
    package.replace(offset, 4, field);
}

const std::vector<ExtractionCase> extractionCases{
    {"two names for one path",
        [] { return ZipBuilder().stored("word/media/x.png", "one").stored("word//media/x.png", "two").build(); },
        QStringLiteral("This Word archive contains an unsafe or duplicate path.")},
    // Both entries below are whole and their checksums right: only sharing their bytes gives them away.
    {"two entries of one local record",
        [] {
            QByteArray package = ZipBuilder().stored("a.txt", "same").stored("b.txt", "same").build();
            // Offset 42 of a central header is the position of the local record, so both entries
            // now lead to the record at 0. Equal contents keep the second checksum right.
            put32At(package, centralHeader(package, 1) + 42, 0);
            return package;
        },
        unassembled},
    {"an entry whose data hold another entry's record",
        [] {
            // The whole local record of b.txt: 30 header bytes, 5 of name and 6 of data.
            const QByteArray inner = ZipBuilder().stored("b.txt", "second").build().left(30 + 5 + 6);
            QByteArray package = ZipBuilder().stored("a.txt", "first" + inner).stored("b.txt", "second").build();
            // Within a.txt the inner record begins after 30 header bytes, 5 of name and the 5 of
            // "first", at 40. The record of a.txt runs from 0 to 81, so the two overlap from 40
            // on.
            put32At(package, centralHeader(package, 1) + 42, 30 + 5 + 5);
            return package;
        },
        unassembled},

    {"not an archive", [] { return QByteArray("PK, but not a ZIP archive at all"); }, unassembled},
    {"refused by the validator",
        [] {
            // Offset 4 of the end record is the disk number. The validator's own message must
            // reach the caller, not the general one about assembling.
            QByteArray package = makeArchive({{QStringLiteral("a"), QByteArrayLiteral("b")}});
            package[package.size() - 22 + 4] = 1;
            return package;
        },
        QStringLiteral("Split Word archives are not supported.")},
    {"deflated past its declared size",
        [] { return withDeflatedEntry([](ZipBuilder::Entry& entry) { entry.uncompressedSize -= 1; }); }, unassembled},
    {"deflated short of its declared size",
        [] { return withDeflatedEntry([](ZipBuilder::Entry& entry) { entry.uncompressedSize += 1; }); }, unassembled},
    {"deflate stream cut short",
        [] { return withDeflatedEntry([](ZipBuilder::Entry& entry) { entry.storedData.chop(8); }); }, unassembled},
    {"deflated with a wrong CRC", [] { return withDeflatedEntry([](ZipBuilder::Entry& entry) { entry.crc ^= 1; }); },
        unassembled},
    {"stored with a wrong CRC", [] { return withStoredEntry([](ZipBuilder::Entry& entry) { entry.crc ^= 1; }); },
        unassembled},
    {"stored with sizes that differ",
        [] {
            return withStoredEntry([](ZipBuilder::Entry& entry) {
                entry.storedData.append("more");
                // The checksum is renewed to fit the longer data, so that only the untouched
                // uncompressedSize disagrees.
                entry.crc = ZipBuilder::zlibCrc(entry.storedData);
            });
        },
        unassembled},
    {"bzip2 method", [] { return withStoredEntry([](ZipBuilder::Entry& entry) { entry.method = 12; }); }, unreadable},
    {"local header missing",
        [] {
            // The first byte belongs to the local header's signature. The directory stays intact
            // and still points there.
            QByteArray package = ZipBuilder().stored("a.txt", "first").build();
            package[0] = 'X';
            return package;
        },
        unassembled},
    {"data reaching into the directory",
        [] {
            QByteArray package = ZipBuilder().stored("a.txt", "first").build();
            // The record takes 30 + 5 + 5 = 40 bytes, so the directory starts at 40. With a size
            // of 6 the data would run from 35 to 41, one byte into it.
            const qsizetype header = readUInt32LE(package, package.size() - 22 + 16);
            package[header + 20] = 6; // compressed size 6 instead of 5
            return package;
        },
        unassembled},
};

TEST(DOCXPackageExtractParts, RefusesEachCaseOfTheTable)
{
    for (const ExtractionCase& row : extractionCases) {
        SCOPED_TRACE(row.label);
        // Built outside the try block, so an error from building the package cannot pass for the
        // refusal under test.
        const QByteArray package = row.package();
        // Stays empty when nothing is thrown, which fails the comparison because no row expects an
        // empty message.
        QString error;
        try {
            extractParts(package);
        } catch (const ConversionError& caught) {
            error = caught.message();
        }
        EXPECT_EQ(error, row.error);
    }
}

TEST(DOCXPackageExtractParts, StopsWhenTheTaskIsCancelled)
{
    // The package must be made before the scope exists, since makeArchive also stops under a
    // cancelled token.
    const QByteArray package = makeArchive({{QStringLiteral("a"), QByteArrayLiteral("b")}});
    std::stop_source source;
    source.request_stop();
    CancellationScope scope(source.get_token());
    EXPECT_THROW(extractParts(package), CancellationError);
}

} // namespace
} // namespace sorvane::DOCXPackage
