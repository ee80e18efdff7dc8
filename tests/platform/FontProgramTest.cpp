/*
 * Checks FontProgram against Qt's own reading of the same font files. QRawFont supplies the
 * expected glyph numbers, outlines and advances, and FontProgram::of must yield a program that
 * agrees with them. One test cuts a subset and loads it back through Qt, the other maps a Type 1
 * face's glyph numbers onto its OpenType counterpart. The fonts are read from fixed system paths,
 * so they must be installed there.
 */
#include "platform/fonts/FontProgram.h"

#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The pixel size of 12 must match the one the subset is loaded at below, or the outlines could not
// be compared for equality.
QRawFont installedFile(const char* path)
{
    return QRawFont(QString::fromLatin1(path), 12);
}

TEST(FontProgramTest, ASubsetKeepsTheGlyphsAskedForUnderTheirOwnNumbers)
{
    struct Case {
        const char* file;
        FontProgram::Outlines outlines;
    } cases[] = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", FontProgram::Outlines::trueType},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", FontProgram::Outlines::compact}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        const QRawFont font = installedFile(testCase.file);
        ASSERT_TRUE(font.isValid());
        const std::optional<FontProgram> program = FontProgram::of(font);
        ASSERT_TRUE(program);
        EXPECT_EQ(program->outlines(), testCase.outlines);
        const QList<quint32> kept = font.glyphIndexesForString(QStringLiteral("Aé"));
        const quint32 left = font.glyphIndexesForString(QStringLiteral("Z")).value(0);
        ASSERT_EQ(kept.size(), 2);
        const QByteArray subset = program->subset({kept[0], kept[1]});
        ASSERT_FALSE(subset.isEmpty());
        // An OpenType head table is 54 bytes, so the subset has to stay below 40054 bytes.
        EXPECT_LT(subset.size(), font.fontTable("head").size() + 40000);
        const QRawFont cut(subset, 12);
        ASSERT_TRUE(cut.isValid());
        for (const quint32 glyph : kept)
            EXPECT_EQ(cut.pathForGlyph(glyph).boundingRect(), font.pathForGlyph(glyph).boundingRect()) << glyph;
        // Z must draw something in the full font, or its empty outline in the subset would not
        // show that it was dropped.
        EXPECT_FALSE(font.pathForGlyph(left).isEmpty());
        EXPECT_TRUE(cut.pathForGlyph(left).isEmpty());
        // The text of a glyph comes from the character map.
        EXPECT_EQ(program->characterOf(kept[1]), std::optional<char32_t>(U'é'));
        // Qt measures in 1/64 of a unit.
        EXPECT_NEAR(program->advance(kept[0]) * 12.0 / program->unitsPerEm(),
            font.advancesForGlyphIndexes(QList<quint32>{kept[0]}, QRawFont::UseDesignMetrics).value(0).x(), 1.0 / 64);
    }
}

TEST(FontProgramTest, ATypeOneFaceIsRepresentedByItsOpenTypeTwin)
{
    // The same face installed in both forms; Qt's layout may pick either.
    const QRawFont typeOne = installedFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    ASSERT_TRUE(typeOne.isValid());
    ASSERT_TRUE(typeOne.fontTable("head").isEmpty());
    const std::optional<FontProgram> program = FontProgram::of(typeOne);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->postScriptName(), QStringLiteral("NimbusSans-Regular"));
    EXPECT_EQ(program->outlines(), FontProgram::Outlines::compact);
    const QString text = QStringLiteral("Type 1 é");
    const QList<quint32> layoutGlyphs = typeOne.glyphIndexesForString(text);
    // Walks the glyph list in step with the text, which works because each character here is a
    // single UTF-16 unit.
    qsizetype index = 0;
    for (const QChar character : text) {
        SCOPED_TRACE(QString(character).toStdString());
        EXPECT_EQ(program->glyphOf(layoutGlyphs[index++]), program->nominalGlyph(character.unicode()).value());
    }
}

} // namespace
} // namespace sorvane
