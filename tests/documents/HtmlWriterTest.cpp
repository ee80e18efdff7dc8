/*
 * Builds text documents with a cursor, writes them as HTML and compares literal fragments of the
 * result. The order of attributes, the spacing and the quoting are therefore part of what the
 * tests fix, and a change to any of them in the writer has to be repeated here. Every test gets
 * its HTML through writtenHtml, which checks the encoding on the way.
 */
#include "documents/HtmlWriter.h"

#include "documents/WordTableFormat.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/CharacterFormat.h"

#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

QString writtenHtml(const QTextDocument& document)
{
    const QByteArray bytes = HtmlWriter::write(document, {});
    // Decoding replaces invalid bytes, so encoding again gives the same bytes only if they were
    // valid UTF-8. EXPECT is used because ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
    return QString::fromUtf8(bytes);
}

TEST(HtmlWriter, WritesInlineStylesWithPixelsEqualToPoints)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setTopMargin(6);
    centred.setLeftMargin(36);
    cursor.setBlockFormat(centred);
    QTextCharFormat styled;
    CharacterFormat::setFamily(styled, QStringLiteral("Times New Roman"));
    styled.setFontPointSize(18);
    styled.setFontWeight(QFont::Bold);
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setForeground(QColor(170, 34, 0));
    cursor.insertText(QStringLiteral("Big <red> & \"bold\""), styled);
    const QString html = writtenHtml(*document);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">")));
    // CSS lists margins as top, right, bottom, left: 6 and 36 points keep their numbers as pixels,
    // and the two unset sides are written as 0px.
    EXPECT_TRUE(html.contains(QStringLiteral("<p style=\"margin:6px 0px 0px 36px;text-align:center\">")));
    // The family name takes single quotes because the style attribute is already in double ones.
    // The colour 170, 34, 0 is aa, 22, 00 in hexadecimal.
    EXPECT_TRUE(html.contains(QStringLiteral("<span style=\"font-family:'Times New Roman';font-size:18px;font-weight:bold;"
                                             "font-style:italic;text-decoration:underline;color:#aa2200\">"
                                             "Big &lt;red&gt; &amp; &quot;bold&quot;</span>")))
        << html.toStdString();
    // Nothing that a browser would load or run.
    for (const char* active : {"<script", "<link", "<img", "src=", "url("})
        EXPECT_FALSE(html.contains(QLatin1String(active)));
}

TEST(HtmlWriter, WritesListsTablesAndOnlySafeLinks)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextCharFormat web;
    web.setAnchor(true);
    web.setAnchorHref(QStringLiteral("https://example.org/?a=1&b=2"));
    cursor.insertText(QStringLiteral("web"), web);
    QTextCharFormat script;
    script.setAnchor(true);
    script.setAnchorHref(QStringLiteral("javascript:alert(1)"));
    cursor.insertText(QStringLiteral(" script"), script);
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("first"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second"));
    // List membership is part of the block format, so a fresh format takes this block out of the
    // list. A plain insertBlock, as used between the two items, carries the list on.
    cursor.insertBlock(QTextBlockFormat());
    QTextTable* table = cursor.insertTable(1, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("cell a"));
    table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("cell b"));
    const QString html = writtenHtml(*document);
    // The ampersand of the address has to be escaped inside the attribute.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org/?a=1&amp;b=2\">")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript")));
    // The refused link loses its address but keeps its text, as an ordinary span.
    EXPECT_TRUE(html.contains(QStringLiteral(" script</span>")));
    // One list with two items: the second block must not start a list of its own.
    EXPECT_EQ(html.count(QStringLiteral("<ul>")), 1);
    EXPECT_EQ(html.count(QStringLiteral("<li ")), 2);
    // The list has to be closed first, or the table would end up inside its last item.
    EXPECT_LT(html.indexOf(QStringLiteral("</ul>")), html.indexOf(QStringLiteral("<table")));
    EXPECT_EQ(html.count(QStringLiteral("<td ")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("cell b</span></p>\n</td></tr>")));
}

// A right-to-left paragraph says so, and the column widths a reader found go into the table's columns.
TEST(HtmlWriter, WritesRightToLeftParagraphsAndColumnWidths)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextBlockFormat rightToLeft;
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    cursor.setBlockFormat(rightToLeft);
    cursor.insertText(QStringLiteral("rtl"));
    QTextTableFormat format;
    // The widths have to be in the format before insertTable takes it. They differ, so swapped
    // columns would show.
    setWordColumnWidths(format, {36, 108});
    cursor.insertTable(1, 2, format);
    const QString html = writtenHtml(*document);
    EXPECT_TRUE(html.contains(QStringLiteral("<p dir=\"rtl\" style=")));
    EXPECT_TRUE(html.contains(QStringLiteral("<colgroup><col style=\"width:36px\"><col style=\"width:108px\"></colgroup>")));
}

} // namespace
} // namespace sorvane
