#include "platform/pdf/PdfPageText.h"

#include "PdfBuilder.h"
#include "TextPdfBuilder.h"
#include "TrueTypeFontFile.h"
#include "platform/Cancellation.h"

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

} // namespace
} // namespace sorvane
