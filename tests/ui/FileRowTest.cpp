/*
 * Checks the row that describes one detected file in a few text lines, such as its name, type and
 * size, page count and note. The tests read the visible texts with shownTexts and look at the
 * TextBlock children for style and identity.
 */
#include "ui/FileRow.h"

#include "ui/ColorScheme.h"
#include "ui/TextBlock.h"


#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// The size of 1,500,000 bytes is shown as 1.5 MB, so units are decimal.
DetectedFile pdfFile(const QString& name, std::int64_t pages, std::optional<QString> note = std::nullopt)
{
    return DetectedFile(FileUrl::fromPath(QStringLiteral("/tmp/") + name), InputKind::pdf, QStringLiteral("PDF"),
        1'500'000, pages, std::nullopt, {OutputFormat::txt}, std::move(note));
}

} // namespace

TEST(FileRowTest, ShowsOnlyTheLinesThatApplyAndUpdatesThemInPlace)
{
    FileRow row(pdfFile(QStringLiteral("Report.pdf"), 12), QIcon());
    EXPECT_EQ(row.shownTexts(),
        (QStringList{"Report.pdf", QString::fromUtf8("PDF \u00B7 1.5 MB"), "12 pages / frames"}));
    const auto linesBefore = row.findChildren<TextBlock*>();

    // A count of 1 gets no page line, while the note now gets one.
    row.setFile(pdfFile(QStringLiteral("Letter.pdf"), 1, QStringLiteral("This PDF is locked.")), QIcon());
    EXPECT_EQ(row.shownTexts(),
        (QStringList{"Letter.pdf", QString::fromUtf8("PDF \u00B7 1.5 MB"), "This PDF is locked."}));
    // The same pointers in the same order: lines are hidden or shown, not created or deleted.
    EXPECT_EQ(row.findChildren<TextBlock*>(), linesBefore);
}

TEST(FileRowTest, ShowsNamesAndNotesAsPlainTextInTheirStyles)
{
    const DetectedFile file =
        pdfFile(QStringLiteral("a <b>bold<b> &amp; name.pdf"), 1, QStringLiteral("<img src=x> note"));
    FileRow row(file, QIcon());
    row.setPalette(palette(ColorScheme::dark));
    row.resize(400, row.heightForWidth(400));
    int lines = 0;
    for (const TextBlock* line : row.findChildren<TextBlock*>()) {
        // Lines that do not apply stay as hidden children, here the page count, which leaves the
        // three counted below.
        if (line->isHidden())
            continue;
        ++lines;
        // Shown as written: the markup is drawn as the characters it is made of.
        EXPECT_EQ(line->shownLines().join(QString()), line->text()) << line->text().toStdString();
        if (line->text() == QStringLiteral("a <b>bold<b> &amp; name.pdf")) {
            EXPECT_EQ(line->font().pixelSize(), 14);
            EXPECT_EQ(line->font().weight(), QFont::DemiBold);
            EXPECT_TRUE(line->isSelectable());
            // The name needs more height at 40 pixels than at 400, which shows that it wraps.
            EXPECT_GT(line->heightForWidth(40), line->heightForWidth(400));
        } else {
            EXPECT_EQ(line->font().pixelSize(), 11);
            EXPECT_FALSE(line->isSelectable());
            EXPECT_EQ(line->palette().color(QPalette::WindowText), secondaryTextColor(palette(ColorScheme::dark)));
        }
    }
    EXPECT_EQ(lines, 3);
    EXPECT_TRUE(row.shownTexts().contains(QStringLiteral("<img src=x> note")));
}
