#include "ui/FileRow.h"

#include "ui/ColorScheme.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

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
    const auto labelsBefore = row.findChildren<QLabel*>();

    row.setFile(pdfFile(QStringLiteral("Letter.pdf"), 1, QStringLiteral("This PDF is locked.")), QIcon());
    EXPECT_EQ(row.shownTexts(),
        (QStringList{"Letter.pdf", QString::fromUtf8("PDF \u00B7 1.5 MB"), "This PDF is locked."}));
    EXPECT_EQ(row.findChildren<QLabel*>(), labelsBefore);
}

TEST(FileRowTest, ShowsNamesAndNotesAsPlainTextInTheirStyles)
{
    const DetectedFile file =
        pdfFile(QStringLiteral("a <b>bold<b> &amp; name.pdf"), 1, QStringLiteral("<img src=x> note"));
    FileRow row(file, QIcon());
    row.setPalette(palette(ColorScheme::dark));
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        if (label->text() == QStringLiteral("a <b>bold<b> &amp; name.pdf")) {
            EXPECT_EQ(label->font().pixelSize(), 14);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->textInteractionFlags(), Qt::TextSelectableByMouse);
        } else {
            EXPECT_EQ(label->font().pixelSize(), 11);
            EXPECT_EQ(label->palette().color(QPalette::WindowText), secondaryTextColor(palette(ColorScheme::dark)));
        }
    }
    EXPECT_TRUE(row.shownTexts().contains(QStringLiteral("<img src=x> note")));
}
