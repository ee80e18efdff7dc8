// Text recognition of the scanned fixture: our recogniser against the tesseract program on the same page,
// rendered once at 200 DPI (the resolution recognition renders scanned PDF pages at by default), with the same
// settings on both sides (English, LSTM engine, automatic page segmentation, the resolution given).
//
//   TextRecognitionBenchmark [scan.pdf]          measure; prints the recognised lines, then the ratio
//   TextRecognitionBenchmark --recognize PNG DPI  our side of a run: recognise one picture, print its lines
//
// Needs pdftoppm (poppler-utils) and, as the reference, the tesseract program (apt-get install tesseract-ocr).

#include "BenchRun.h"

#include "platform/ErrorDescription.h"
#include "platform/TextRecognizer.h"

#include <QCoreApplication>
#include <QImage>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::bench {
namespace {

constexpr int dpi = 200;
constexpr int repeats = 5;

std::vector<TextRecognizer::Line> recognizeFile(const QString& path, double resolution)
{
    const QImage picture(path);
    if (picture.isNull())
        throw std::runtime_error("cannot read the picture " + path.toStdString());
    return TextRecognizer::recognizeLines(picture, {.dpi = resolution});
}

int recognizeMode(const QString& path, const QString& resolution)
{
    for (const TextRecognizer::Line& line : recognizeFile(path, resolution.toDouble()))
        std::printf("%s\n", line.string.toUtf8().constData());
    return 0;
}

bool hasProgram(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

int benchmark(const std::string& pdf)
{
    if (!hasProgram("pdftoppm") || !hasProgram("tesseract")) {
        std::fprintf(stderr, "needs pdftoppm and tesseract: apt-get install poppler-utils tesseract-ocr\n");
        return 1;
    }
    QTemporaryDir folder;
    const std::string prefix = folder.filePath(QStringLiteral("page")).toStdString();
    const RunMeasure render =
        measureRun({"pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile", pdf, prefix});
    if (render.exitStatus != 0) {
        std::fprintf(stderr, "pdftoppm could not render %s\n", pdf.c_str());
        return 1;
    }
    const std::string png = prefix + ".png";

    // What both sides read, checked once before anything is timed.
    for (const TextRecognizer::Line& line : recognizeFile(QString::fromStdString(png), dpi))
        std::printf("recognised: %s (confidence %.2f)\n", line.string.toUtf8().constData(), line.confidence);

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const RunMeasure ours = measureBest({self, "--recognize", png, std::to_string(dpi)}, repeats);
    const RunMeasure reference = measureBest(
        {"tesseract", png, "-", "-l", "eng", "--oem", "1", "--psm", "3", "--dpi", std::to_string(dpi)}, repeats);
    printRatio("scan.pdf page at 200 DPI, recognise", ours, reference);
    return 0;
}

} // namespace
} // namespace sorvane::bench

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    try {
        if (arguments.size() == 4 && arguments[1] == QStringLiteral("--recognize"))
            return sorvane::bench::recognizeMode(arguments[2], arguments[3]);
        const std::filesystem::path defaultPdf =
            std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/pdf/scan.pdf";
        return sorvane::bench::benchmark(arguments.size() > 1 ? arguments[1].toStdString() : defaultPdf.string());
    } catch (...) {
        std::fprintf(stderr, "%s\n", sorvane::errorDescription(std::current_exception()).toUtf8().constData());
        return 1;
    }
}
