#include "platform/pdf/PdfPageText.h"

#include "PdfBuilder.h"
#include "PdfTools.h"
#include "platform/Cancellation.h"
#include "TextPdfBuilder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <malloc.h>
#include <stop_token>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace sorvane {
namespace {

// A page of 6,000 lines in 100 columns, each line in a size of its own, so that copying the lines out of the
// text layout, which measures every size of every font once, takes most of the time a reading takes.
QByteArray manyLinesPage()
{
    TextPdfBuilder builder;
    builder.mediaBox = "[0 0 14400 792]";
    QList<TextPdfBuilder::Line> lines;
    for (int column = 0; column < 100; ++column)
        for (int row = 0; row < 60; ++row)
            lines.append({72.0 + column * 140, 760.0 - row * 12, 10 + (column * 60 + row) / 10000.0,
                          "line " + QByteArray::number(row)});
    return builder.build(lines);
}

// Whether the readings left memory behind: under the sanitizers the leak checker says; otherwise the bytes the
// main heap holds in use tell, since the pages are read on this thread.
#if defined(__SANITIZE_ADDRESS__)
class LeakCheck {
public:
    void expectNone() const { EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0); }
};
#else
class LeakCheck {
public:
    // Each leaked page held thousands of lines of the layout, megabytes together.
    void expectNone() const
    {
        EXPECT_LT(mallinfo2().uordblks, m_inUse + 1024 * 1024) << "in use before: " << m_inUse;
    }

private:
    std::size_t m_inUse = mallinfo2().uordblks;
};
#endif

// Cancelling a page's text at any moment, also while its lines are being copied out of the text layout,
// leaves nothing behind. The readings are stopped at thirty moments spread over the time a whole reading
// takes.
TEST(PdfPageTextReaderTest, CancellingAPageAtAnyMomentLeaksNothing)
{
    // A reader keeps the font programs it has read, so every reading gets a reader of its own.
    const QByteArray pdf = manyLinesPage();
    std::optional<std::chrono::steady_clock::duration> duration;
    for (int run = 0; run < 3; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const std::optional<PdfPageText> whole = PdfPageTextReader::fromData(pdf).pageText(0);
        const auto taken = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(whole);
        ASSERT_GE(whole->lines.size(), 6000u);
        duration = duration ? std::min(*duration, taken) : taken;
    }

    const LeakCheck leaks;
    int cancelled = 0;
    for (int step = 1; step < 30; ++step) {
        std::stop_source source;
        std::jthread stopper([&source, wait = *duration * step / 30] {
            std::this_thread::sleep_for(wait);
            source.request_stop();
        });
        const PdfPageTextReader reader = PdfPageTextReader::fromData(pdf);
        const CancellationScope scope(source.get_token());
        try {
            reader.pageText(0);
        } catch (const CancellationError&) {
            ++cancelled;
        }
    }
    EXPECT_GT(cancelled, 0);
    leaks.expectNone();
}

const QString hebrewLine = QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd");
const QString arabicLine = QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
const QString mixedLine = QStringLiteral("\u05d4\u05de\u05d7\u05d9\u05e8 \u05d4\u05d5\u05d0 42 \u05e9\u05e7\u05dc "
                                         "\u05e2\u05d1\u05d5\u05e8 Sorvane Pro \u05d4\u05d9\u05d5\u05dd");

// A page whose lines show their characters from left to right as they stand on the page (the Hebrew and
// Arabic ones reversed, as right-to-left paragraphs display them), each a square of a Type 3 font mapped to
// its character by a /ToUnicode map.
QByteArray visualOrderPage(const QStringList& visualLines)
{
    QList<char16_t> characters;
    QByteArray content;
    double y = 700;
    for (const QString& line : visualLines) {
        QByteArray codes;
        for (const QChar character : line) {
            qsizetype index = characters.indexOf(character.unicode());
            if (index < 0) {
                index = characters.size();
                characters.append(character.unicode());
            }
            codes += QByteArray::number(0x21 + index, 16);
        }
        content += "BT /T1 12 Tf 72 " + QByteArray::number(y) + " Td <" + codes + "> Tj ET\n";
        y -= 20;
    }
    QByteArray map;
    for (qsizetype i = 0; i < characters.size(); ++i)
        map += '<' + QByteArray::number(0x21 + i, 16) + "> <" + QByteArray::number(characters[i], 16).rightJustified(4, '0')
               + "> ";
    const QByteArray widths = QByteArray("[") + QByteArray(characters.size() * 4, ' ').replace("    ", "500 ") + ']';
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /Font << /T1 5 0 R >> >> "
                                             "/Contents 4 0 R");
    builder.addStream({}, content);
    builder.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs "
                "<< /g 6 0 R >> /Encoding << /Type /Encoding /Differences [33 " + QByteArray(characters.size() * 3, ' ').replace("   ", "/g ")
                + "] >> /FirstChar 33 /LastChar " + QByteArray::number(32 + characters.size()) + " /Widths " + widths
                + " /ToUnicode 7 0 R >>");
    builder.addStream({}, "500 0 0 0 500 500 d1 50 0 400 500 re f");
    builder.addStream({}, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /V def 1 "
                          "begincodespacerange <00> <FF> endcodespacerange " + QByteArray::number(characters.size())
                          + " beginbfchar " + map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop "
                          "end end");
    return builder.build(1);
}

QStringList lineTexts(const PdfPageText& page)
{
    QStringList lines;
    for (const std::vector<PdfTextRange>& line : page.lines)
        for (const PdfTextRange& range : line)
            lines.append(page.text.mid(range.location, range.length));
    return lines;
}

// The text layout gives a line's characters as they stand on the page; every line is read in its reading
// order, its paragraph direction that of its first strong character, and each character keeps its own box.
TEST(PdfPageTextReaderTest, RightToLeftLinesReadInTheirReadingOrder)
{
    const QStringList visual{
        QStringLiteral("\u05dd\u05dc\u05d5\u05e2 \u05dd\u05d5\u05dc\u05e9"),
        QStringLiteral("\u0645\u0644\u0627\u0639\u0644\u0627\u0628 \u0627\u0628\u062d\u0631\u0645"),
        QStringLiteral("\u05dd\u05d5\u05d9\u05d4 Sorvane Pro \u05e8\u05d5\u05d1\u05e2 \u05dc\u05e7\u05e9 42 "
                       "\u05d0\u05d5\u05d4 \u05e8\u05d9\u05d7\u05de\u05d4"),
        QStringLiteral("Latin alone stays as it is 42"),
    };
    const std::optional<PdfPageText> page = PdfPageTextReader::fromData(visualOrderPage(visual)).pageText(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(lineTexts(*page), (QStringList{hebrewLine, arabicLine, mixedLine, visual[3]}));
    ASSERT_EQ(page->text.size(), static_cast<qsizetype>(page->characters.size()));
    // The Hebrew line's first character in reading order is the rightmost one on the page.
    const PdfTextRange first = page->lines.at(0).at(0);
    const std::optional<PdfBox> bounds = page->bounds(first.location, first.length);
    const std::optional<PdfBox>& shin = page->characters[static_cast<size_t>(first.location)].box;
    ASSERT_TRUE(bounds && shin);
    EXPECT_NEAR(shin->maxX, bounds->maxX, 0.01);
}

// The office suite's own right-to-left paragraphs read as they were written.
TEST(PdfPageTextReaderTest, OfficeSuiteRightToLeftParagraphsReadAsWritten)
{
    QFile file(PdfTools::fixture(QStringLiteral("pdf/right-to-left.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<PdfPageText> page = PdfPageTextReader::fromData(file.readAll()).pageText(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(lineTexts(*page), (QStringList{hebrewLine, arabicLine, mixedLine}));
}

} // namespace
} // namespace sorvane
