// Pictures and PDF pages against the reference tools: one noisy 12-megapixel photograph and a batch of four
// to JPEG (quality 0.88) and PNG, and the four to HEIC, against `vips copy` (one command per photograph), and
// a 20-page text PDF to PNG at 144 DPI against `pdftoppm -r 144 -png`. Prints our time as a ratio to the
// reference and both peak memories; for JPEG and PNG also the batch of four against one photograph, both
// ours, which is what converting the files of a batch side by side buys.
//
// The reference tools are not dependencies of the project: install them with
//   sudo apt-get install libvips-tools poppler-utils

#include "BenchPictures.h"
#include "BenchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int photoCount = 4;
constexpr int repeats = 3;

// A photograph-like picture, the size of a camera's.
QImage noisyPhoto(int seed)
{
    return sorvane::bench::noisyPicture(4000, 3000, seed, 48, [](int noise) { return 128 + noise * 2; });
}

void writeTextPdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Nimbus Roman"));
    font.setPointSizeF(11);
    painter.setFont(font);
    for (int page = 0; page < 20; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPointF(20, 30 + line * 12),
                             QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog, "
                                            "pack my box with five dozen liquor jugs.")
                                 .arg(page + 1)
                                 .arg(line + 1));
    }
}

std::string quoted(const QString& text)
{
    return QStringLiteral("'%1'").arg(text).toStdString();
}

// Runs a shell command line after emptying the output folder, so that every repeat writes afresh.
std::vector<std::string> inFreshFolder(const QString& folder, const std::string& command)
{
    return {"/bin/sh", "-c", "rm -rf " + quoted(folder) + " && mkdir " + quoted(folder) + " && " + command};
}

bool haveProgram(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvane::bench;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (!haveProgram("vips") || !haveProgram("pdftoppm")) {
        std::fprintf(stderr, "ImageBenchmark needs the reference tools: sudo apt-get install libvips-tools "
                             "poppler-utils\n");
        return 2;
    }
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    std::string photos;
    std::vector<QString> photoPaths;
    for (int i = 0; i < photoCount; ++i) {
        const QString path = work.filePath(QStringLiteral("photo%1.jpg").arg(i + 1));
        if (!noisyPhoto(i + 1).save(path, "jpeg", 92))
            return 1;
        photoPaths.push_back(path);
        photos += " " + quoted(path);
    }
    const QString pdf = work.filePath(QStringLiteral("text.pdf"));
    writeTextPdf(pdf);
    const QString ours = work.filePath(QStringLiteral("ours"));
    const QString reference = work.filePath(QStringLiteral("reference"));
    const std::string bench = quoted(QStringLiteral(SORVANE_BENCH_PATH));

    struct PictureCase {
        const char* name;
        const char* format;
        const char* vipsSuffix;
        int photos;
    };
    const PictureCase cases[] = {
        {"photo-to-jpeg", "jpeg", ".jpg[Q=88]", 1},   {"photos-to-jpeg", "jpeg", ".jpg[Q=88]", photoCount},
        {"photo-to-png", "png", ".png", 1},           {"photos-to-png", "png", ".png", photoCount},
        {"photos-to-heic", "heic", ".heic[Q=88]", photoCount},
    };
    // An argument names the one case to run.
    const QString only = application.arguments().value(1);
    // Our time for one photograph of each format, against which the batch of four is set.
    std::map<std::string, RunMeasure> onePhoto;
    for (const PictureCase& c : cases) {
        if (!only.isEmpty() && only != QLatin1String(c.name))
            continue;
        std::string inputs;
        std::string vips;
        for (int i = 0; i < c.photos; ++i) {
            // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about a literal joined to a temporary string.
            inputs += ' ';
            inputs += quoted(photoPaths[std::size_t(i)]);
            if (i > 0)
                vips += " && ";
            vips += "vips copy ";
            vips += quoted(photoPaths[std::size_t(i)]);
            vips += ' ';
            vips += quoted(reference + QStringLiteral("/photo%1").arg(i + 1));
            vips += c.vipsSuffix;
        }
        const RunMeasure measuredOurs = measureBest(
            inFreshFolder(ours, bench + " convert --format " + c.format + " --quality 0.88 --out " + quoted(ours)
                                    + inputs + " >/dev/null"),
            repeats);
        const RunMeasure measuredReference = measureBest(inFreshFolder(reference, vips), repeats);
        printRatio(c.name, measuredOurs, measuredReference);
        if (c.photos == 1)
            onePhoto[c.format] = measuredOurs;
        else if (const auto one = onePhoto.find(c.format); one != onePhoto.end())
            printRatio(std::string(c.name) + "-against-one", measuredOurs, one->second);
    }

    if (!only.isEmpty() && only != QLatin1String("pdf-20-pages-to-png-144dpi"))
        return 0;
    const RunMeasure pdfOurs = measureBest(
        inFreshFolder(ours, bench + " convert --format png --dpi 144 --out " + quoted(ours) + " " + quoted(pdf)
                                + " >/dev/null"),
        repeats);
    const RunMeasure pdfReference = measureBest(
        inFreshFolder(reference, "pdftoppm -r 144 -png " + quoted(pdf) + " " + quoted(reference + "/page")), repeats);
    printRatio("pdf-20-pages-to-png-144dpi", pdfOurs, pdfReference);
    return 0;
}
