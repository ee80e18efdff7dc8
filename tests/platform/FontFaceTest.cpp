#include "platform/fonts/FontFace.h"
#include "platform/fonts/TextShaper.h"

#include <QFile>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(FontFaceTest, InstalledFacesAreFoundByExactNameOnly)
{
    const std::optional<FontFace> face = FontFace::installed(QStringLiteral("DejaVuSans"));
    // A fatal check, because the lines below dereference the optional.
    ASSERT_TRUE(face);
    EXPECT_EQ(face->familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(face->postScriptName(), QStringLiteral("DejaVuSans"));
    // The family name with its space and the PostScript name without one both count as installed.
    EXPECT_TRUE(FontFace::isInstalled(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(FontFace::isInstalled(QStringLiteral("DejaVuSans")));
    // A best match would substitute some face for these; the font list knows no such names.
    EXPECT_FALSE(FontFace::installed(QStringLiteral("NoSuchFontAnywhere")));
    EXPECT_FALSE(FontFace::isInstalled(QStringLiteral("NoSuchFontAnywhere")));
    EXPECT_EQ(FontFace::installedFamily(QStringLiteral("DejaVu Sans"))->postScriptName(), QStringLiteral("DejaVuSans"));
}

// The PostScript and office fonts a PDF may name without embedding them are served here by faces made to their
// widths (fonts-urw-base35, fonts-liberation2), which fontconfig's metric aliases name; they count as
// installed, in the style the name asks for. A generic fallback of another design never does.
TEST(FontFaceTest, MetricCompatibleFacesStandInForPostScriptAndOfficeFonts)
{
    const struct {
        const char* name;
        const char* face; // the stand-in's PostScript name; empty when there must be none
    } cases[] = {
        {"Helvetica", "NimbusSans-Regular"},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
        {"Times-Roman", "NimbusRoman-Regular"},
        {"Times-Italic", "NimbusRoman-Italic"},
        {"Courier-Bold", "NimbusMonoPS-Bold"},
        {"ABCDEF+ArialMT", "LiberationSans"},
        {"Arial,Bold", "LiberationSans-Bold"},
        {"Times New Roman", "LiberationSerif"},
        {"TimesNewRomanPS-BoldMT", "LiberationSerif-Bold"},
        {"CourierNewPSMT", "LiberationMono"},
        {"Nimbus Sans L", "NimbusSans-Regular"},
        {"NoSuchFontAnywhere", ""},
        {"NoSuchFontAnywhere-Bold", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        const std::optional<FontFace> face = FontFace::metricCompatible(name);
        EXPECT_EQ(face ? face->postScriptName() : QString(), QString::fromLatin1(row.face));
        EXPECT_EQ(FontFace::isInstalled(FontFace::withoutSubsetTag(name)), *row.face != 0);
    }
}

TEST(FontFaceTest, FacesTellTheirOwnBoldAndItalicStyle)
{
    struct Case {
        const char* postScriptName;
        bool bold;
        bool italic;
    } cases[] = {{"LiberationSerif", false, false},
                 {"LiberationSerif-Bold", true, false},
                 {"LiberationSerif-Italic", false, true},
                 {"LiberationSerif-BoldItalic", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postScriptName);
        const std::optional<FontFace> face = FontFace::installed(QString::fromLatin1(c.postScriptName));
        ASSERT_TRUE(face);
        EXPECT_EQ(face->isBold(), c.bold);
        EXPECT_EQ(face->isItalic(), c.italic);
    }
}

TEST(FontFaceTest, ProgramsAreReadFromTheirBytes)
{
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<FontFace> face = FontFace::fromProgram(std::make_shared<const QByteArray>(file.readAll()));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->familyName(), QStringLiteral("DejaVu Sans"));
    // Bytes that are no font and a null pointer both give an empty optional, not an exception.
    EXPECT_FALSE(FontFace::fromProgram(std::make_shared<const QByteArray>("not a font")));
    EXPECT_FALSE(FontFace::fromProgram(nullptr));
    // A subset tag is six capital letters and a plus sign, as PDF puts before the names of partly
    // embedded fonts. A name without one comes back unchanged.
    EXPECT_EQ(FontFace::withoutSubsetTag(QStringLiteral("ABCDEF+DejaVuSans")), QStringLiteral("DejaVuSans"));
    EXPECT_EQ(FontFace::withoutSubsetTag(QStringLiteral("DejaVuSans")), QStringLiteral("DejaVuSans"));
}

TEST(FontFaceTest, ShapingUsesDesignAdvancesKerningAndUtf16Clusters)
{
    const FontFace face = *FontFace::installed(QStringLiteral("DejaVuSans"));
    // DejaVu Sans: "o" advances 1253 of 2048 units.
    const ShapedLine plain = shapeLine(QStringLiteral("oo"), {{0, 2, face, 20.48}});
    ASSERT_EQ(plain.glyphs.size(), 2u);
    // At size 20.48 one design unit is 0.01, so 1253 units make 12.53. The tolerance is tight
    // enough to catch advances rounded to whole pixels.
    EXPECT_NEAR(plain.width, 2 * 12.53, 1e-9);
    EXPECT_NEAR(plain.glyphs[1].x, 12.53, 1e-9);
    EXPECT_EQ(plain.glyphs[1].characterIndex, 1);

    // The default features kern A and V together.
    const double a = shapeLine(QStringLiteral("A"), {{0, 1, face, 24}}).width;
    const double v = shapeLine(QStringLiteral("V"), {{0, 1, face, 24}}).width;
    EXPECT_LT(shapeLine(QStringLiteral("AV"), {{0, 2, face, 24}}).width, a + v - 0.5);

    // Clusters count UTF-16 units of the whole line, across runs.
    const ShapedLine runs = shapeLine(QStringLiteral("\u00e9t\u00e9"), {{0, 1, face, 10}, {1, 2, face, 10}});
    // A run gives start, length, face and size, so {1, 2} covers the last two letters. The last
    // glyph has index 2 in the line; counted within its run it would be 1, and in UTF-8 bytes 3.
    ASSERT_EQ(runs.glyphs.size(), 3u);
    EXPECT_EQ(runs.glyphs[2].characterIndex, 2);
}

} // namespace
} // namespace sorvane
