#include "platform/TextRecognizer.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace sorvane::TextRecognizer {

namespace {

// Where Debian's tesseract-ocr-eng puts the English data for tesseract 5.
constexpr char systemFolder[] = "/usr/share/tesseract-ocr/5/tessdata";
constexpr char language[] = "eng";
constexpr char languageFile[] = "eng.traineddata";

// Tesseract keeps box coordinates in 16-bit integers, so a larger side would wrap around inside it.
constexpr int largestSide = 32767;

ConversionError recognitionUnavailable()
{
    return ConversionError(QStringLiteral(
        "Text recognition is not available on this computer. Install the English text-recognition data and "
        "try again."));
}

struct PixDeleter {
    void operator()(Pix* pix) const noexcept { pixDestroy(&pix); }
};
using PixOwner = std::unique_ptr<Pix, PixDeleter>;

// Text that tesseract allocated with new[].
using TesseractText = std::unique_ptr<char[]>;

// A blank leptonica picture of the picture's size; leptonica fails only for want of memory here.
PixOwner pixOfSize(const QImage& picture, int depth)
{
    PixOwner pix(pixCreate(picture.width(), picture.height(), depth));
    if (!pix)
        throw std::bad_alloc();
    return pix;
}

// An 8-bit grey picture goes over unchanged; tesseract makes it binary itself.
PixOwner greyPix(const QImage& picture)
{
    PixOwner pix = pixOfSize(picture, 8);
    l_uint32* const data = pixGetData(pix.get());
    const int wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* source = picture.constScanLine(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < picture.width(); ++x)
            SET_DATA_BYTE(line, x, source[x]);
    }
    return pix;
}

// Every other picture becomes 32-bit RGB, composited over white so that a transparent background reads as
// paper rather than as black. Rows are converted one at a time, so a picture in another format costs one
// row of extra memory rather than a second copy of the whole picture.
PixOwner colourPix(const QImage& picture)
{
    PixOwner pix = pixOfSize(picture, 32);
    l_uint32* const data = pixGetData(pix.get());
    const int wordsPerLine = pixGetWpl(pix.get());
    const bool readsDirectly = picture.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < picture.height(); ++y) {
        QImage convertedRow;
        const QRgb* source = nullptr;
        if (readsDirectly) {
            source = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        } else {
            QImage row(picture.constScanLine(y), picture.width(), 1, picture.bytesPerLine(), picture.format());
            row.setColorTable(picture.colorTable());
            convertedRow = row.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            source = reinterpret_cast<const QRgb*>(convertedRow.constScanLine(0));
        }
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < picture.width(); ++x) {
            // Premultiplied components over white: c + (255 - alpha), which stays within 255 unless a
            // component exceeds its alpha, as only a malformed picture's can.
            const QRgb pixel = source[x];
            const int paper = 255 - qAlpha(pixel);
            const auto overWhite = [paper](int component) { return std::min(component + paper, 255); };
            composeRGBPixel(overWhite(qRed(pixel)), overWhite(qGreen(pixel)), overWhite(qBlue(pixel)), line + x);
        }
    }
    return pix;
}

PixOwner pixOf(const QImage& picture)
{
    return picture.format() == QImage::Format_Grayscale8 ? greyPix(picture) : colourPix(picture);
}

// Tesseract asks this between words; a true answer makes it skip the rest of the page.
bool stopRequested(void* token, int /*words*/)
{
    return static_cast<const std::stop_token*>(token)->stop_requested();
}

QString lineText(const tesseract::ResultIterator& iterator)
{
    const TesseractText text(iterator.GetUTF8Text(tesseract::RIL_TEXTLINE));
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

// Tesseract measures in pixels from the top left; lines are reported from the bottom left as fractions.
QRectF normalisedBox(const tesseract::ResultIterator& iterator, int width, int height)
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!iterator.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
        return {};
    const double w = width;
    const double h = height;
    return QRectF(left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h);
}

std::vector<Line> linesOf(tesseract::TessBaseAPI& api, int width, int height)
{
    std::vector<Line> lines;
    const std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (!iterator || iterator->Empty(tesseract::RIL_TEXTLINE))
        return lines;
    do {
        QString text = lineText(*iterator);
        if (text.isEmpty())
            continue;
        lines.push_back({.string = std::move(text),
            .confidence = std::clamp(iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f),
            .boundingBox = normalisedBox(*iterator, width, height)});
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

} // namespace

QString systemLanguageDataFolder()
{
    return QString::fromLatin1(systemFolder);
}

std::vector<Line> recognizeLines(const QImage& picture, const Options& options)
{
    if (picture.isNull() || picture.width() > largestSide || picture.height() > largestSide)
        throw std::invalid_argument("TextRecognizer: the picture is empty or larger than 32767 pixels a side");
    if (!std::isfinite(options.dpi) || options.dpi <= 0 || options.dpi > 1e6)
        throw std::invalid_argument("TextRecognizer: the resolution must be finite and positive");
    checkCancellation();

    const QString folder = options.languageDataFolder.isEmpty() ? systemLanguageDataFolder()
                                                                : options.languageDataFolder;
    // Looked for first, so that missing data ends with our sentence instead of tesseract's own complaints
    // on standard error.
    if (!QFileInfo(folder + QLatin1Char('/') + QLatin1String(languageFile)).isReadable())
        throw recognitionUnavailable();

    // One engine per call: loading the English model costs a fraction of recognising a page, and an engine
    // of our own shares no mutable state with calls on other threads.
    tesseract::TessBaseAPI api;
    if (api.Init(QFile::encodeName(folder).constData(), language, tesseract::OEM_LSTM_ONLY) != 0)
        throw recognitionUnavailable();
    api.SetPageSegMode(tesseract::PSM_AUTO);

    PixOwner pix = pixOf(picture);
    const int resolution = static_cast<int>(std::lround(options.dpi));
    pixSetResolution(pix.get(), resolution, resolution);
    api.SetImage(pix.get()); // keeps its own reference to the picture
    pix.reset();
    api.SetSourceResolution(resolution);

    // The token is copied here so that the callback reads it without touching this thread's state.
    std::stop_token token = currentCancellationToken();
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &token;
    const int status = api.Recognize(&monitor);
    // A cancelled run ends early with whatever it had read so far; none of that is returned.
    checkCancellation();
    // Tesseract fails a run it was not cancelled in only when it cannot even analyse the page's layout.
    if (status != 0)
        throw ConversionError(QStringLiteral("The text on this page could not be recognized."));
    return linesOf(api, picture.width(), picture.height());
}

} // namespace sorvane::TextRecognizer
