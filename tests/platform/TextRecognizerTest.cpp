#include "platform/TextRecognizer.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QScopeGuard>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <future>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace sorvane::TextRecognizer {
namespace {

using namespace std::chrono_literals;

// One line of text on a page: where its baseline starts, in points from the page's top left, and its size.
struct PlacedText {
    double x;
    double baseline;
    double size;
    QString text;
};

QFont fontOfSize(double points, int dpi)
{
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setPixelSize(static_cast<int>(std::lround(points * dpi / 72)));
    return font;
}

// A page of the given size in points drawn at the resolution: black text on white, as a scanner gives it.
QImage pageWithText(QSizeF points, int dpi, const std::vector<PlacedText>& lines)
{
    QImage page(static_cast<int>(std::lround(points.width() * dpi / 72)),
        static_cast<int>(std::lround(points.height() * dpi / 72)), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(Qt::black);
    for (const PlacedText& line : lines) {
        painter.setFont(fontOfSize(line.size, dpi));
        painter.drawText(QPointF(line.x * dpi / 72, line.baseline * dpi / 72), line.text);
    }
    return page;
}

// The first page of a PDF file as pdftoppm renders it to PNG at the resolution, loaded as a picture.
QImage renderedPage(const QString& pdfPath, int dpi)
{
    QTemporaryDir folder;
    const QString prefix = folder.filePath(QStringLiteral("page"));
    const test::ProgramRun run = test::runProgram({.executable = QStringLiteral("/usr/bin/pdftoppm"),
        .arguments = {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), pdfPath, prefix},
        .environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C")}});
    if (!run.outcome.isSuccess())
        throw std::runtime_error("pdftoppm failed: " + run.standardError.toStdString());
    QImage page(prefix + QStringLiteral(".png"));
    if (page.isNull())
        throw std::runtime_error("pdftoppm wrote no readable PNG");
    return page;
}

QString fixturePath(const char* relative)
{
    return test::fixturePath(QLatin1String(relative));
}

QStringList stringsOf(const std::vector<Line>& lines)
{
    QStringList strings;
    for (const Line& line : lines)
        strings.append(line.string);
    return strings;
}

// US Letter at 300 DPI with two lines of 40-point text an inch from the left edge.
constexpr int twoLineDpi = 300;
const QSizeF letter(612, 792);
const std::vector<PlacedText> twoLines{
    {72, 142, 40, QStringLiteral("Quarterly report 2026")},
    {72, 342, 40, QStringLiteral("Second line 358")},
};
const QStringList twoLineStrings{QStringLiteral("Quarterly report 2026"), QStringLiteral("Second line 358")};

const QImage& twoLinePage()
{
    static const QImage page = pageWithText(letter, twoLineDpi, twoLines);
    return page;
}

// Where a line's ink lies, as fractions of the page with the origin at the bottom left.
QRectF inkBox(const PlacedText& line, int dpi, QSize pixels)
{
    const QRectF ink = QFontMetricsF(fontOfSize(line.size, dpi)).tightBoundingRect(line.text);
    const double left = line.x * dpi / 72 + ink.left();
    const double top = line.baseline * dpi / 72 + ink.top();
    return QRectF(left / pixels.width(), 1 - (top + ink.height()) / pixels.height(), ink.width() / pixels.width(),
        ink.height() / pixels.height());
}

TEST(TextRecognizer, ReadsTwoLinesTopDownWithBoxesFromTheBottomLeft)
{
    const QImage& page = twoLinePage();
    const std::vector<Line> lines = recognizeLines(page, {.dpi = twoLineDpi});
    ASSERT_EQ(stringsOf(lines), twoLineStrings);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE(lines[index].string.toStdString());
        const QRectF box = lines[index].boundingBox;
        const QRectF ink = inkBox(twoLines[index], twoLineDpi, page.size());
        // Within a few pixels of the ink on every side; y is the lower edge, y + height the upper one.
        const double column = 1.0 / page.width();
        const double row = 1.0 / page.height();
        EXPECT_NEAR(box.x(), ink.x(), 4 * column);
        EXPECT_NEAR(box.x() + box.width(), ink.x() + ink.width(), 4 * column);
        EXPECT_NEAR(box.y(), ink.y(), 4 * row);
        EXPECT_NEAR(box.y() + box.height(), ink.y() + ink.height(), 4 * row);
        EXPECT_GT(lines[index].confidence, 0.8f);
        EXPECT_LE(lines[index].confidence, 1.0f);
    }
    // The upper line's lower edge lies above the lower line's upper edge.
    EXPECT_GT(lines[0].boundingBox.y(), lines[1].boundingBox.y() + lines[1].boundingBox.height());
}

TEST(TextRecognizer, ReadsTheSameLinesOnSeveralThreadsAtOnce)
{
    std::vector<std::future<QStringList>> readings;
    for (int thread = 0; thread < 3; ++thread) {
        readings.push_back(std::async(std::launch::async,
            [] { return stringsOf(recognizeLines(twoLinePage(), {.dpi = twoLineDpi})); }));
    }
    for (std::future<QStringList>& reading : readings)
        EXPECT_EQ(reading.get(), twoLineStrings);
}

TEST(TextRecognizer, ReadsTheSameLinesInAGermanLocale)
{
    // The application runs in the user's locale, where a decimal comma must not change how the engine reads
    // the numbers in its own model and settings.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale is installed (scripts/install-deps generates de_DE.UTF-8)";
    const auto restore = qScopeGuard([] { std::setlocale(LC_ALL, "C"); });
    EXPECT_EQ(stringsOf(recognizeLines(twoLinePage(), {.dpi = twoLineDpi})), twoLineStrings);
}

// A picture whose white is transparent: black ink that only its alpha channel draws.
QImage inkOnTransparency(const QImage& page)
{
    QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    QImage ink(grey.size(), QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* source = grey.constScanLine(y);
        auto* target = reinterpret_cast<QRgb*>(ink.scanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            target[x] = qRgba(0, 0, 0, 255 - source[x]);
    }
    return ink;
}

struct FormatCase {
    const char* name;
    QImage (*prepare)(const QImage&);
};

void PrintTo(const FormatCase& formatCase, std::ostream* out)
{
    *out << formatCase.name;
}

class TextRecognizerPictureFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(TextRecognizerPictureFormat, ReadsTheSameLines)
{
    const QImage picture = GetParam().prepare(twoLinePage());
    EXPECT_EQ(stringsOf(recognizeLines(picture, {.dpi = twoLineDpi})), twoLineStrings);
}

INSTANTIATE_TEST_SUITE_P(Formats, TextRecognizerPictureFormat,
    testing::Values(
        FormatCase{"Grey", [](const QImage& page) { return page.convertToFormat(QImage::Format_Grayscale8); }},
        FormatCase{"Rgb888", [](const QImage& page) { return page.convertToFormat(QImage::Format_RGB888); }},
        FormatCase{"PremultipliedArgb",
            [](const QImage& page) { return page.convertToFormat(QImage::Format_ARGB32_Premultiplied); }},
        FormatCase{"PremultipliedRgbaLast",
            [](const QImage& page) { return page.convertToFormat(QImage::Format_RGBA8888_Premultiplied); }},
        FormatCase{"Indexed", [](const QImage& page) { return page.convertToFormat(QImage::Format_Indexed8); }},
        FormatCase{"InkOnTransparency", &inkOnTransparency}),
    [](const testing::TestParamInfo<FormatCase>& testCase) { return std::string(testCase.param.name); });

TEST(TextRecognizer, ReadsTheScannedInvoice)
{
    const QImage page = renderedPage(fixturePath("pdf/scan.pdf"), 200);
    const std::vector<Line> lines = recognizeLines(page, {.dpi = 200});
    EXPECT_EQ(stringsOf(lines), (QStringList{QStringLiteral("Scanned invoice 4711"), QStringLiteral("Total due: 96 EUR")}));
}

TEST(TextRecognizer, FindsNoLinesOnABlankPicture)
{
    QImage blank(1700, 2200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(recognizeLines(blank, {.dpi = 200}).empty());
}

QString conversionErrorOf(const Options& options)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    try {
        recognizeLines(picture, options);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return {};
}

TEST(TextRecognizer, SaysRecognitionIsUnavailableWithoutUsableLanguageData)
{
    const QString unavailable = QStringLiteral(
        "Text recognition is not available on this computer. Install the English text-recognition data and try "
        "again.");
    QTemporaryDir folder;
    EXPECT_EQ(conversionErrorOf({.dpi = 200, .languageDataFolder = folder.filePath(QStringLiteral("missing"))}),
        unavailable);
    EXPECT_EQ(conversionErrorOf({.dpi = 200, .languageDataFolder = folder.path()}), unavailable);

    // A file that is there but is not language data: cut short, as an interrupted download leaves it.
    QFile system(systemLanguageDataFolder() + QStringLiteral("/eng.traineddata"));
    ASSERT_TRUE(system.open(QIODevice::ReadOnly));
    QFile truncated(folder.filePath(QStringLiteral("eng.traineddata")));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(system.read(100000));
    truncated.close();
    EXPECT_EQ(conversionErrorOf({.dpi = 200, .languageDataFolder = folder.path()}), unavailable);
}

TEST(TextRecognizer, RefusesAnEmptyPictureAndAResolutionThatIsNotPositive)
{
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    EXPECT_THROW(recognizeLines(QImage(), {.dpi = 200}), std::invalid_argument);
    for (double dpi : {0.0, -200.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(recognizeLines(picture, {.dpi = dpi}), std::invalid_argument) << dpi;
}

TEST(TextRecognizer, ThrowsTheCancellationErrorWhenCancelledBeforeItStarts)
{
    std::stop_source stop;
    stop.request_stop();
    CancellationScope scope(stop.get_token());
    EXPECT_THROW(recognizeLines(twoLinePage(), {.dpi = twoLineDpi}), CancellationError);
}

// A page of many lines of small text, in grey, which the recogniser takes as it is.
QImage pageOfLines(double heightInPoints)
{
    std::vector<PlacedText> lines;
    const QString words =
        QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 while the invoice waits");
    for (double baseline = 50; baseline < heightInPoints; baseline += 16)
        lines.push_back({36, baseline, 12, words});
    return pageWithText(QSizeF(612, heightInPoints), 200, lines).convertToFormat(QImage::Format_Grayscale8);
}

TEST(TextRecognizer, StopsWithTheCancellationErrorWhenCancelledMidway)
{
    // Reading this page whole takes many seconds, so a stop one second in arrives while it is being read
    // (or, on a very slow machine, before the first word, which ends the same way). A recognition that
    // ignored the stop would come back with the page's lines instead of the cancellation error.
    const QImage tallPage = pageOfLines(2500);
    std::exception_ptr outcome;
    std::vector<TextRecognizer::Line> lines;
    std::jthread recognition([&](std::stop_token token) {
        CancellationScope scope(std::move(token));
        try {
            lines = recognizeLines(tallPage, {.dpi = 200});
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    std::this_thread::sleep_for(1s);
    recognition.request_stop();
    recognition.join();
    ASSERT_TRUE(outcome) << "recognition read the whole page despite the stop (" << lines.size() << " lines)";
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
}

} // namespace
} // namespace sorvane::TextRecognizer
