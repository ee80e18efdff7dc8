#include "wordpackage/DOCXPackage.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "ZipBuilder.h"
#include "ZipToolCheck.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <stop_token>

namespace sorvane::DOCXPackage {
namespace {

using test::ZipBuilder;

QByteArray fromHex(std::initializer_list<const char*> pieces)
{
    QByteArray hex;
    for (const char* piece : pieces)
        hex.append(piece);
    return QByteArray::fromHex(hex);
}

PartsList twoParts()
{
    return {{QStringLiteral("a.txt"), QByteArrayLiteral("hi")}, {QStringLiteral("d/e.xml"), QByteArrayLiteral("<x/>")}};
}

PartsList emptyParts(int count)
{
    PartsList parts;
    parts.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index)
        parts.push_back({QStringLiteral("e") + QString::number(index), {}});
    return parts;
}

// Runs the call and gives the ConversionError's message, or an empty text when none was thrown.
QString conversionErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ConversionError& error) {
        return error.message();
    }
    return {};
}

TEST(DOCXPackageCrc, MatchesTheZipCrcOfKnownInputs)
{
    EXPECT_EQ(crc32(QByteArrayLiteral("123456789")), 0xCBF43926U);
    EXPECT_EQ(crc32(QByteArray()), 0U);
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte.append(static_cast<char>(value));
    EXPECT_EQ(crc32(everyByte), ZipBuilder::zlibCrc(everyByte));
}

TEST(DOCXPackageReadUInt32LE, ReadsLowByteFirstAndRefusesBytesOutsideTheBuffer)
{
    const QByteArray bytes = QByteArray::fromHex("00785634 12ff");
    EXPECT_EQ(readUInt32LE(bytes, 1), 0x12345678U);
    EXPECT_EQ(readUInt32LE(bytes, 2), 0xFF123456U);
    EXPECT_THROW(readUInt32LE(bytes, 3), std::out_of_range);
    EXPECT_THROW(readUInt32LE(bytes, -1), std::out_of_range);
}

TEST(DOCXPackageMakeArchive, WritesTwoPartsByteForByte)
{
    const QByteArray expected = fromHex({
        // local header of "a.txt": signature, version 20, UTF-8 flag, stored, time 0, date 1980-01-01,
        // CRC-32 of "hi", sizes 2 and 2, name length 5, no extra field; then the name and the data
        "504b0304", "1400", "0008", "0000", "0000", "2100", "ac2a93d8", "02000000", "02000000", "0500", "0000",
        "612e747874", "6869",
        // local header of "d/e.xml" with "<x/>"
        "504b0304", "1400", "0008", "0000", "0000", "2100", "2b842612", "04000000", "04000000", "0700", "0000",
        "642f652e786d6c", "3c782f3e",
        // central header of "a.txt": made by 20, needs 20, flags, method, time, date, CRC, sizes, name length,
        // no extra, no comment, disk 0, internal and external attributes 0, local header at 0
        "504b0102", "1400", "1400", "0008", "0000", "0000", "2100", "ac2a93d8", "02000000", "02000000", "0500",
        "0000", "0000", "0000", "0000", "00000000", "00000000", "612e747874",
        // central header of "d/e.xml", local header at 37
        "504b0102", "1400", "1400", "0008", "0000", "0000", "2100", "2b842612", "04000000", "04000000", "0700",
        "0000", "0000", "0000", "0000", "00000000", "25000000", "642f652e786d6c",
        // end record: disks 0 and 0, two entries twice, directory of 104 bytes at 78, no comment
        "504b0506", "0000", "0000", "0200", "0200", "68000000", "4e000000", "0000",
    });
    EXPECT_EQ(makeArchive(twoParts()).toHex(), expected.toHex());
}

TEST(DOCXPackageMakeArchive, WritesAnEmptyListAsTheEndRecordAlone)
{
    EXPECT_EQ(makeArchive({}).toHex(), QByteArray("504b0506000000000000000000000000000000000000"));
}

TEST(DOCXPackageMakeArchive, WritesWhatTheSystemZipToolsReadAndTheValidatorAccepts)
{
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const PartsList parts{{QStringLiteral("[Content_Types].xml"), QByteArrayLiteral("<Types/>")},
        {QStringLiteral("word/media/page1.png"), png}, {QStringLiteral("word/empty.xml"), {}},
        {QStringLiteral("word/caf\u00e9 \u6587.xml"), QByteArrayLiteral("<w/>")}};
    const QByteArray archive = makeArchive(parts);

    EXPECT_TRUE(test::unzipTestPasses(archive));
    // The system tools read the names of entries made on a FAT host, as these are, in an old code page, so
    // they are asked about the ASCII names only; our own reader reads all of them below.
    std::vector<std::string> listed = test::zipinfoNames(archive);
    ASSERT_EQ(listed.size(), 4U);
    listed.pop_back();
    EXPECT_EQ(listed, (std::vector<std::string>{"[Content_Types].xml", "word/media/page1.png", "word/empty.xml"}));

    std::set<QString> names;
    std::map<QString, QByteArray> contents;
    for (const PackagePart& part : parts) {
        names.insert(part.name);
        contents.emplace(part.name, part.data);
    }
    EXPECT_EQ(validateArchive(archive), names);
    EXPECT_EQ(extractParts(archive), contents);
}

TEST(DOCXPackageMakeArchive, WritesRepeatedNamesAsTheyCome)
{
    const QByteArray archive = makeArchive(
        {{QStringLiteral("same"), QByteArrayLiteral("first")}, {QStringLiteral("same"), QByteArrayLiteral("second")}});
    EXPECT_EQ(archive.count("same"), 4); // two local and two central headers
    EXPECT_LT(archive.indexOf("first"), archive.indexOf("second"));
    EXPECT_EQ(readUInt32LE(archive, archive.size() - 22 + 8), 0x00020002U); // both entry counts
    EXPECT_EQ(test::zipinfoNames(archive), (std::vector<std::string>{"same", "same"}));
}

TEST(DOCXPackageMakeArchive, HoldsPartCountAndNameLengthToTheirFields)
{
    const QByteArray most = makeArchive(emptyParts(65534));
    EXPECT_EQ(readUInt32LE(most, most.size() - 22 + 8), 0xFFFEFFFEU); // 65534 in both entry counts
    EXPECT_EQ(conversionErrorOf([] { makeArchive(emptyParts(65535)); }),
        QStringLiteral("The Word document has too many parts."));

    const QString longestName(65534, QLatin1Char('n'));
    const QByteArray archive = makeArchive({{longestName, QByteArrayLiteral("x")}});
    EXPECT_EQ(validateArchive(archive), std::set<QString>{longestName});
    // One character more, or a character of two UTF-8 bytes at the end, passes the limit.
    EXPECT_EQ(conversionErrorOf([] { makeArchive({{QString(65535, QLatin1Char('n')), {}}}); }),
        QStringLiteral("The Word document is too large."));
    EXPECT_EQ(conversionErrorOf([] { makeArchive({{QString(65533, QLatin1Char('n')) + QChar(0xE9), {}}}); }),
        QStringLiteral("The Word document is too large."));
}

TEST(DOCXPackageMakeArchive, StopsWhenTheTaskIsCancelled)
{
    std::stop_source source;
    source.request_stop();
    CancellationScope scope(source.get_token());
    EXPECT_THROW(makeArchive(twoParts()), CancellationError);
    // With nothing to write there is no part to check before.
    EXPECT_EQ(makeArchive({}).size(), 22);
}

// ---- Validation: one valid archive, patched once per rule ----

// The writer's two-part archive: local records end at 78, central headers at 78 and 129, end record at 182.
constexpr qsizetype firstHeader = 78;
constexpr qsizetype secondHeader = 129;
constexpr qsizetype endRecord = 182;

QByteArray patched(QByteArray bytes, qsizetype offset, const QByteArray& replacement)
{
    bytes.replace(offset, replacement.size(), replacement);
    return bytes;
}

QByteArray with16(QByteArray bytes, qsizetype offset, std::uint16_t value)
{
    QByteArray field;
    ZipBuilder::put16(field, value);
    return patched(std::move(bytes), offset, field);
}

QByteArray with32(QByteArray bytes, qsizetype offset, std::uint32_t value)
{
    QByteArray field;
    ZipBuilder::put32(field, value);
    return patched(std::move(bytes), offset, field);
}

QByteArray valid()
{
    return makeArchive(twoParts());
}

QByteArray withComment(const QByteArray& comment, std::uint16_t declaredLength)
{
    return with16(valid(), endRecord + 20, declaredLength) + comment;
}

QByteArray namedParts(std::initializer_list<const char16_t*> names)
{
    PartsList parts;
    for (const char16_t* name : names)
        parts.push_back({QString::fromUtf16(name), QByteArrayLiteral("x")});
    return makeArchive(parts);
}

// An anonymous mapping that the tests write only where they need to: the untouched pages cost no memory, so
// an archive of a hundred megabytes whose contents do not matter fits in a few written pages.
class SparseBuffer {
public:
    explicit SparseBuffer(qsizetype size) : m_size(size)
    {
        void* address = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (address == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        m_data = static_cast<char*>(address);
    }
    ~SparseBuffer() { munmap(m_data, static_cast<std::size_t>(m_size)); }
    SparseBuffer(const SparseBuffer&) = delete;
    SparseBuffer& operator=(const SparseBuffer&) = delete;

    void write(qsizetype offset, const QByteArray& bytes) { std::memcpy(m_data + offset, bytes.data(), bytes.size()); }
    // The whole buffer, without a copy; valid while the buffer lives.
    QByteArray bytes() const { return QByteArray::fromRawData(m_data, m_size); }

private:
    qsizetype m_size;
    char* m_data = nullptr;
};

// The archive the writer makes of one stored part "a" of 101,010,225 bytes: its local record ends, and so the
// directory starts, at 101,010,256 = 0x06054B50, which the end record's offset field then spells. The data are
// left as zeros under the one-byte part's CRC: the validator reads neither.
QByteArray archiveWithDirectoryAtTheSignature()
{
    constexpr std::uint32_t dataSize = 101010225;
    constexpr std::uint32_t directoryOffset = 30 + 1 + dataSize;
    static_assert(directoryOffset == 0x06054B50);
    const QByteArray shape = makeArchive({{QStringLiteral("a"), QByteArrayLiteral("x")}});
    // The one-byte archive's records, with the sizes and the directory offset of the large one.
    QByteArray localHeader = with32(with32(shape.left(31), 18, dataSize), 22, dataSize);
    QByteArray tail = shape.mid(32); // central header, name and end record
    tail = with32(with32(tail, 20, dataSize), 24, dataSize);
    tail = with32(tail, 47 + 16, directoryOffset);

    static SparseBuffer archive(directoryOffset + tail.size());
    archive.write(0, localHeader);
    archive.write(directoryOffset, tail);
    const QByteArray bytes = archive.bytes();
    EXPECT_EQ(readUInt32LE(bytes, bytes.size() - 22 + 16), 0x06054B50U);
    return bytes;
}

const std::set<QString> validNames{QStringLiteral("a.txt"), QStringLiteral("d/e.xml")};

struct ValidationCase {
    const char* label;
    std::function<QByteArray()> bytes;
    std::optional<std::set<QString>> names; // the answer when no error is expected
    QString error;
};

const QString split = QStringLiteral("Split Word archives are not supported.");
const QString complex = QStringLiteral("This Word archive is too complex or malformed.");
const QString malformed = QStringLiteral("The Word archive directory is malformed.");
const QString unsupported = QStringLiteral("Encrypted, symbolic-link, or ZIP64 Word archives are not supported.");
const QString expands = QStringLiteral("This Word archive expands beyond the 256 MB document-processing limit.");
const QString unsafePath = QStringLiteral("This Word archive contains an unsafe or duplicate path.");
const QString badLength = QStringLiteral("The Word archive directory length is invalid.");

QByteArray zip64Locator()
{
    QByteArray locator;
    ZipBuilder::put32(locator, 0x07064B50);
    ZipBuilder::put32(locator, 0);
    ZipBuilder::put32(locator, 0);
    ZipBuilder::put32(locator, 0);
    ZipBuilder::put32(locator, 1);
    return locator;
}

const std::vector<ValidationCase> validationCases{
    {"fewer than 22 bytes", [] { return valid().right(21); }, std::nullopt, {}},
    {"not an archive", [] { return QByteArray(100, 'z'); }, std::nullopt, {}},
    {"bare end record", [] { return makeArchive({}); }, std::set<QString>{}, {}},
    {"written archive", valid, validNames, {}},
    {"comment that ends the bytes", [] { return withComment("12345", 5); }, validNames, {}},
    {"comment length one short", [] { return withComment("12345", 4); }, std::nullopt, {}},
    // Another reader could take a second end record above the real one and see another directory; a
    // signature with fewer than 22 bytes from it to the end cannot begin one.
    {"end-record signature in the comment with room for a record",
        [] { return withComment(QByteArray::fromHex("504b0506") + QByteArray(18, 'c'), 22); }, std::nullopt,
        complex},
    {"end-record signature in the comment without room for a record",
        [] { return withComment(QByteArray::fromHex("504b0506") + QByteArray(17, 'c'), 21); }, validNames, {}},
    {"end record of its own in the comment",
        [] { return withComment(valid().right(22), 22); }, std::nullopt, complex},
    {"directory offset that spells the end-record signature", archiveWithDirectoryAtTheSignature,
        std::set<QString>{QStringLiteral("a")}, {}},
    {"disk number", [] { return with16(valid(), endRecord + 4, 1); }, std::nullopt, split},
    {"disk of the directory", [] { return with16(valid(), endRecord + 6, 1); }, std::nullopt, split},
    {"10000 entries declared", [] { return with16(valid(), endRecord + 10, 10000); }, std::nullopt, complex},
    {"directory after the end record", [] { return with32(valid(), endRecord + 16, endRecord + 1); }, std::nullopt,
        complex},
    {"directory past the end record", [] { return with32(valid(), endRecord + 12, 105); }, std::nullopt, complex},
    {"gap before the end record",
        [] {
            QByteArray bytes = valid();
            return bytes.insert(endRecord, "gap!");
        },
        std::nullopt, complex},
    {"ZIP64 locator before the end record",
        [] {
            QByteArray bytes = valid();
            bytes.insert(endRecord, zip64Locator());
            return with32(bytes, endRecord + 20 + 12, 104 + 20);
        },
        std::nullopt, unsupported},
    {"ZIP64 locator in the last entry's comment",
        [] {
            ZipBuilder builder;
            builder.stored("a.txt", "hi");
            builder.last().comment = zip64Locator();
            return builder.build();
        },
        std::nullopt, unsupported},
    {"wrong header signature", [] { return with32(valid(), firstHeader, 0x04034B50); }, std::nullopt, malformed},
    {"more entries declared than written", [] { return with16(valid(), endRecord + 10, 3); }, std::nullopt,
        malformed},
    {"fewer entries declared than written", [] { return with16(valid(), endRecord + 10, 1); }, std::nullopt,
        badLength},
    {"name reaching the end record", [] { return with16(valid(), secondHeader + 28, 8); }, std::nullopt, unsupported},
    {"encrypted", [] { return patched(valid(), firstHeader + 8, "\x01"); }, std::nullopt, unsupported},
    {"ZIP64 size", [] { return with32(valid(), firstHeader + 24, 0xFFFFFFFF); }, std::nullopt, unsupported},
    {"symbolic link", [] { return with32(valid(), firstHeader + 38, 0xA1FF0000); }, std::nullopt, unsupported},
    {"regular file mode", [] { return with32(valid(), firstHeader + 38, 0x81A40000); }, validNames, {}},
    {"declared total at the limit", [] { return with32(valid(), firstHeader + 24, 268435456 - 4); }, validNames, {}},
    {"declared total over the limit", [] { return with32(valid(), firstHeader + 24, 268435456 - 3); }, std::nullopt,
        expands},
    {"parent piece", [] { return namedParts({u"word/../x.xml"}); }, std::nullopt, unsafePath},
    {"only a parent", [] { return namedParts({u".."}); }, std::nullopt, unsafePath},
    {"leading slash", [] { return namedParts({u"/word/x.xml"}); }, std::nullopt, unsafePath},
    {"backslash", [] { return namedParts({u"word\\x.xml"}); }, std::nullopt, unsafePath},
    {"repeated name", [] { return namedParts({u"a", u"b", u"a"}); }, std::nullopt, unsafePath},
    {"invalid UTF-8", [] { return patched(valid(), firstHeader + 46, "\xC3("); }, std::nullopt, unsafePath},
    {"overlong UTF-8", [] { return patched(valid(), firstHeader + 46, "\xC0\xAE"); }, std::nullopt, unsafePath},
    {"UTF-8 surrogate", [] { return patched(valid(), firstHeader + 46, "\xED\xA0\x80"); }, std::nullopt, unsafePath},
    {"two names for one path", [] { return namedParts({u"word/media/x.png", u"word//media/x.png"}); }, std::nullopt,
        unsafePath},
    {"a name and its dot form", [] { return namedParts({u"word/document.xml", u"./word/./document.xml"}); },
        std::nullopt, unsafePath},
    {"a folder and a file of one path", [] { return namedParts({u"word/", u"word"}); }, std::nullopt, unsafePath},
    {"a file named dot", [] { return namedParts({u"."}); }, std::nullopt, unsafePath},
    {"a file without a name", [] { return namedParts({u""}); }, std::nullopt, unsafePath},
    // A Linux file system keeps composed and decomposed names apart, and so does the package.
    {"one name composed and decomposed", [] { return namedParts({u"caf\u00e9", u"cafe\u0301"}); },
        std::set<QString>{QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")}, {}},
    {"harmless names", [] { return namedParts({u"a//b", u"./a", u"...x", u"word/", u"caf\u00e9"}); },
        std::set<QString>{QStringLiteral("a//b"), QStringLiteral("./a"), QStringLiteral("...x"), QStringLiteral("word/"),
            QStringLiteral("caf\u00e9")},
        {}},
};

TEST(DOCXPackageValidateArchive, AnswersEachCaseOfTheTable)
{
    for (const ValidationCase& row : validationCases) {
        SCOPED_TRACE(row.label);
        const QByteArray bytes = row.bytes();
        std::optional<std::set<QString>> answer;
        const QString error = conversionErrorOf([&] { answer = validateArchive(bytes); });
        EXPECT_EQ(error, row.error);
        if (row.error.isEmpty()) {
            EXPECT_EQ(answer, row.names);
        }
    }
}

TEST(DOCXPackageValidateArchive, AcceptsAtMost9999Entries)
{
    const QByteArray most = makeArchive(emptyParts(9999));
    const std::optional<std::set<QString>> names = validateArchive(most);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->size(), 9999U);
    EXPECT_EQ(conversionErrorOf([] { validateArchive(makeArchive(emptyParts(10000))); }), complex);
}

} // namespace
} // namespace sorvane::DOCXPackage
