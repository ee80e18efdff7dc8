/*
 * Reads small PDFs built in memory and checks the object identities, page geometry, error messages
 * and graphics layers that come out. The encrypted, repacked and damaged inputs derive from one
 * short document, and where content matters the layer written from the variant is compared byte
 * for byte with that of the original. The variants qpdf makes need it installed at /usr/bin/qpdf.
 */
#include "platform/pdf/PdfObjectDocument.h"

#include "PdfBuilder.h"
#include "pdflayout/PDFTextBackground.h"
#include "PdfTools.h"
#include "platform/ConversionError.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// An empty result means the file opened. Only ConversionError is turned into text; another
// exception escapes and fails the calling test.
QString openingError(const QByteArray& pdf, const QByteArray& password = {})
{
    try {
        PdfObjectDocument::fromData(pdf, password);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return {};
}

QByteArray layerOf(const QByteArray& pdf, const QByteArray& password = {})
{
    const PdfObjectDocument document = PdfObjectDocument::fromData(pdf, password);
    std::optional<PdfObjectPage> page = document.page(0);
    if (!page)
        return {};
    PDFTextBackground writer;
    // The rectangle takes in the text that helloDocument sets at 100 700, so it must move along
    // with that text.
    return writer.makeGraphicsPDF(*page, {PageRect{100, 690, 200, 710}});
}

QByteArray helloDocument()
{
    // The page refers to objects 4 and 5 before they exist, so the font must be added first and
    // the content stream second.
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                                             "/Contents 5 0 R");
    builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.addStream({}, "BT /F1 12 Tf 100 700 Td (Hello) Tj ET");
    return builder.build(1);
}

TEST(PdfObjectDocumentTest, IndirectObjectsKeepTheirIdentityDirectOnesGetFreshOnes)
{
    PdfBuilder builder = PdfBuilder::onePage("/A 4 0 R /B 4 0 R /C << /K 1 >>");
    builder.add("<< /Type /Font >>");
    const PdfObjectDocument document = PdfObjectDocument::fromData(builder.build(1));
    const std::optional<PdfObjectPage> page = document.page(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->dictionary.get("A")->identity(), "4 0");
    EXPECT_EQ(page->dictionary.get("A")->identity(), page->dictionary.get("B")->identity());
    // Two lookups of the same direct value differ, so an identity can serve as a key only for
    // indirect objects.
    EXPECT_NE(page->dictionary.get("C")->identity(), page->dictionary.get("C")->identity());
    EXPECT_EQ(page->dictionary.get("A")->type(), PdfObject::Type::dictionary);
    // The typed getter gives nothing for a value of another type: /K holds an integer, not a
    // dictionary.
    EXPECT_EQ(page->dictionary.get("C")->dictionary("K"), std::nullopt);
    EXPECT_EQ(page->dictionary.get("C")->get("K")->integer(), 1);
    EXPECT_EQ(document.page(1), std::nullopt);
    EXPECT_EQ(document.page(-1), std::nullopt);
}

TEST(PdfObjectDocumentTest, GeometryIsInheritedStandardisedAndClipped)
{
    // Each row is one rule: swapped corners are put in order, a crop box is cut to the media box
    // (-10 50 300 900 becomes 0 50 300 792), and one wholly outside it gives way to it. A box of
    // three numbers counts as absent, which leaves 612 by 792. Rotation is brought into 0 to 270,
    // so -90 gives 270 and 450 gives 90, while 45, no quarter turn, gives 0.
    const struct {
        QByteArray treeEntries;
        QByteArray pageEntries;
        PdfPageBoxes expected;
    } cases[] = {
        {"/MediaBox [0 0 595 842]", "", {{0, 0, 595, 842}, {0, 0, 595, 842}, 0}},
        {"", "/MediaBox [612 792 0 0] /CropBox [-10 50 300 900]", {{0, 0, 612, 792}, {0, 50, 300, 792}, 0}},
        {"/CropBox [10 10 20 20]", "/MediaBox [0 0 100 100]", {{0, 0, 100, 100}, {10, 10, 20, 20}, 0}},
        {"", "/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", {{0, 0, 100, 100}, {0, 0, 100, 100}, 0}},
        {"", "/MediaBox [0 0 100]", {{0, 0, 612, 792}, {0, 0, 612, 792}, 0}},
        {"/Rotate -90", "", {{0, 0, 612, 792}, {0, 0, 612, 792}, 270}},
        {"", "/Rotate 450", {{0, 0, 612, 792}, {0, 0, 612, 792}, 90}},
        {"", "/Rotate 45", {{0, 0, 612, 792}, {0, 0, 612, 792}, 0}},
    };
    for (const auto& row : cases) {
        PdfBuilder builder;
        builder.add("<< /Type /Catalog /Pages 2 0 R >>");
        builder.add("<< /Type /Pages /Kids [3 0 R] /Count 1 " + row.treeEntries + " >>");
        builder.add("<< /Type /Page /Parent 2 0 R " + row.pageEntries + " >>");
        const std::optional<PdfObjectPage> page = PdfObjectDocument::fromData(builder.build(1)).page(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->geometry.mediaBox, row.expected.mediaBox) << row.pageEntries.toStdString();
        EXPECT_EQ(page->geometry.cropBox, row.expected.cropBox) << row.pageEntries.toStdString();
        EXPECT_EQ(page->geometry.rotation, row.expected.rotation) << row.treeEntries.toStdString();
    }
}

TEST(PdfObjectDocumentTest, RotationEncryptionAndObjectStreamsReadThroughQpdf)
{
    PdfTools tools;
    const QByteArray original = helloDocument();
    // Comparing bytes works only while the layer carries nothing that varies between runs or
    // depends on how the source file was packed.
    const QByteArray expected = layerOf(original);

    const QByteArray rotated = tools.transformed(original, {QStringLiteral("--rotate=+90")});
    EXPECT_EQ(PdfObjectDocument::fromData(rotated).page(0)->geometry.rotation, 90);

    const QByteArray packed = tools.transformed(original, {QStringLiteral("--object-streams=generate"),
                                                           QStringLiteral("--compress-streams=y")});
    // Makes sure qpdf really packed the objects; otherwise the comparison below would prove
    // nothing about object streams.
    ASSERT_TRUE(packed.contains("/ObjStm"));
    EXPECT_EQ(layerOf(packed), expected);

    // The order is user password, owner password, key length, and the "--" closes the encryption
    // options before the file names that transformed() appends.
    const QByteArray locked = tools.transformed(
        original, {QStringLiteral("--encrypt"), QStringLiteral("user-pw"), QStringLiteral("owner-pw"),
                   QStringLiteral("256"), QStringLiteral("--")});
    const QString passwordSentence = QStringLiteral("Enter the correct password to unlock this PDF.");
    EXPECT_EQ(openingError(locked), passwordSentence);
    EXPECT_EQ(openingError(locked, "wrong"), passwordSentence);
    EXPECT_EQ(layerOf(locked, "user-pw"), expected);
}

TEST(PdfObjectDocumentTest, DamagedFilesAreReadOrRefusedCleanly)
{
    EXPECT_EQ(openingError("not a PDF at all"), QStringLiteral("The PDF could not be read."));
    EXPECT_EQ(openingError({}), QStringLiteral("The PDF could not be read."));

    // A cross-reference table whose offsets are all wrong is rebuilt by scanning the file.
    QByteArray broken = helloDocument();
    // The first match is the table itself, since "startxref" comes after it. The keyword line, the
    // subsection line and the free entry take 5 + 4 + 20 = 29 bytes, so a search from 30 lands in
    // the entry of object 1.
    const qsizetype xref = broken.indexOf("xref\n");
    broken.replace(broken.indexOf("0000000", xref + 30), 10, "0000000001");
    EXPECT_EQ(layerOf(broken), layerOf(helloDocument()));

    // A stream whose /Length lies is read up to its endstream.
    QByteArray lying = helloDocument();
    // 37 is the true length of the content stream in helloDocument; if that text changes, this
    // replacement finds nothing and the test passes without testing anything.
    lying.replace("/Length 37", "/Length 9");
    EXPECT_NO_THROW(layerOf(lying));

    // A reference cycle through /Parent ends the inheritance search.
    PdfBuilder cycle;
    cycle.add("<< /Type /Catalog /Pages 2 0 R >>");
    cycle.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>");
    cycle.add("<< /Type /Page /Parent 2 0 R >>");
    cycle.add("<< /Type /Pages /Parent 2 0 R >>");
    const PdfObjectDocument document = PdfObjectDocument::fromData(cycle.build(1));
    // Refusing the page is accepted too; what matters is that the search from 3 to 2 to 4 and back
    // to 2 ends. If a page comes back, it has no resources and the default box.
    if (const std::optional<PdfObjectPage> page = document.page(0)) {
        EXPECT_FALSE(PDFTextBackground::inheritedResources(page->dictionary));
        EXPECT_EQ(page->geometry.mediaBox, (PdfBox{0, 0, 612, 792}));
    }
}

} // namespace
} // namespace sorvane
