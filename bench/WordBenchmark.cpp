// WordBenchmark: Word input through the document converter, against LibreOffice headless (when installed)
// converting the same file, and against reading the input alone. The input is a generated DOCX of about 100
// pages with a picture on every page and a table every ten, converted to PDF and to RTF; and the same document
// as a Word 97-2003 file, which LibreOffice writes from the DOCX here (without it the DOC cases are skipped).
// Every run is a child process measured the same way (wall time, peak memory); the best of three counts.

#include "BenchFiles.h"
#include "BenchRun.h"

#include "documents/DOCXPackageRichText.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/TextAttachment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>

#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace sorvane;
using bench::officeCommand;
using bench::onPath;
using bench::path;
using bench::writeFile;

constexpr int repeats = 3;
// The case names in main spell out "100-page" as plain text, so a change here has to be made there
// too.
constexpr int pages = 100;

// One random base colour serves the whole picture, and each pixel then alters only its lowest
// byte, the blue channel, with a slanted gradient plus five bits of noise. At x=10, y=4 the
// gradient is 70 + 52 = 122 and the noise lifts it to between 122 and 153. The noise keeps the
// encoder from shrinking the picture to almost nothing. Every pixel draws once from the shared
// generator, so another picture size also changes the text generated after it.
QByteArray picture(int width, int height, std::mt19937& random, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb base = static_cast<QRgb>(random()) | 0xFF000000u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, base ^ static_cast<QRgb>((x * 7 + y * 13 + (random() & 31)) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// About one page per round: a heading, five paragraphs of some lines each, a PNG or JPEG picture, and every
// tenth round a table of four rows.
QByteArray generatedDocx()
{
    // The fixed seed gives the same words and pixels on every run, so results from different runs
    // measure the same content.
    std::mt19937 random(5);
    const char* words[] = {"survey", "north", "depth", "sample", "report", "field", "site", "measured", "spring", "team"};
    AttributedDocument document;
    QTextCursor cursor(document.text.get());
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    heading.setFontPointSize(16);
    const QTextCharFormat body;
    for (int page = 0; page < pages; ++page) {
        cursor.insertText(QStringLiteral("Section %1").arg(page + 1), heading);
        cursor.insertBlock();
        for (int paragraph = 0; paragraph < 5; ++paragraph) {
            QString text;
            // The modulus has to match the number of entries in words. Sixty words in each of five
            // paragraphs make 300 words a round.
            for (int word = 0; word < 60; ++word)
                text += QLatin1String(words[random() % 10]) + QLatin1Char(' ');
            cursor.insertText(text, body);
            cursor.insertBlock();
        }
        // Even rounds get a PNG and odd ones a JPEG, fifty of each. The 320 by 200 pixels are
        // shown at 240 by 150, which keeps the 8:5 shape.
        TextAttachment{.fileBytes = picture(320, 200, random, page % 2 ? "JPEG" : "PNG"), .bounds = QSizeF(240, 150),
            .cellSize = {}}
            .insert(cursor);
        cursor.insertBlock();
        // True for rounds 0, 10 and so on up to 90, so the first table comes in Section 1 and
        // there are ten in all.
        if (page % 10 == 0) {
            QTextTable* table = cursor.insertTable(4, 3);
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 3; ++column)
                    table->cellAt(row, column).firstCursorPosition().insertText(
                        QStringLiteral("Row %1 value %2").arg(row).arg(column));
            // insertTable leaves the cursor inside the table. Going to the last cell and then one
            // block on brings it out; otherwise the next heading would be typed into a cell.
            cursor = table->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
        }
    }
    return DOCXPackage::writeDocument(*document.text, {}, OutputFormat::docx);
}

bench::RunMeasure bestRun(const QString& work, const std::function<std::vector<std::string>(const std::string&)>& command)
{
    return bench::bestRun(work, command, repeats);
}

// Counts page objects by pattern: "/Type /Page" followed by any character but "s", so that the
// "/Type /Pages" tree nodes are left out. Latin-1 maps each byte to one character, which lets
// binary data pass through the search. Only page dictionaries stored uncompressed are seen, and a
// file that cannot be opened counts as 0.
int pdfPages(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(
        QString::fromLatin1(pdf.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

void runCase(const QString& work, const std::string& name, const QString& input, const char* format, bool office)
{
    const std::string file = path(input);
    const bench::RunMeasure ours = bestRun(work, [&](const std::string& out) {
        return std::vector<std::string>{SORVANE_BENCH_PATH, "convert", "--format", format, "--out", out, file};
    });
    // The output folder goes unused, since cat only reads the file through; this is the floor of
    // starting a process and reading the input.
    const bench::RunMeasure reading = bestRun(work, [&](const std::string&) {
        return std::vector<std::string>{"cat", file};
    });
    bench::printRatio(name + " (against reading the input)", ours, reading);
    if (office) {
        const bench::RunMeasure reference =
            bestRun(work, [&](const std::string& out) { return officeCommand(work, format, out, file); });
        bench::printRatio(name + " (against LibreOffice)", ours, reference);
    }
    // The page count comes from an extra conversion that enters no ratio. Its exit status is not
    // looked at: if no PDF appears, the line says pages=0. The comparison goes through std::string
    // because format is a pointer, and == on it would compare addresses.
    if (std::string(format) == "pdf") {
        const QString folder = work + QStringLiteral("/pages");
        QDir().mkpath(folder);
        bench::measureRun({SORVANE_BENCH_PATH, "convert", "--format", "pdf", "--out", path(folder), file});
        const QStringList written = QDir(folder).entryList({QStringLiteral("*.pdf")});
        std::printf("%s pages=%d\n", name.c_str(), written.isEmpty() ? 0 : pdfPages(folder + u'/' + written.front()));
        // Both PDF cases use this same folder, so a file left here could be counted as the next
        // case's output.
        QDir(folder).removeRecursively();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first. A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fputs("cannot create a working folder\n", stderr);
        return 1;
    }
    const bool office = onPath("soffice");
    if (!office)
        std::puts("LibreOffice is not installed: no reference runs and no DOC input (LibreOffice writes it); only "
                  "the DOCX cases against reading the input run.");
    try {
        const QString docx = work.filePath(QStringLiteral("report.docx"));
        writeFile(docx, generatedDocx());
        std::printf("input: report.docx %lld bytes\n", static_cast<long long>(QFileInfo(docx).size()));
        // Stays empty without LibreOffice, which is why the DOC cases below are guarded by the
        // same flag.
        QString doc;
        if (office) {
            const bench::RunMeasure written = bench::measureRun(officeCommand(work.path(), "doc", path(work.path()), path(docx)));
            doc = work.filePath(QStringLiteral("report.doc"));
            // Both checks are needed, as an exit status of 0 alone does not show that the file was
            // written.
            if (written.exitStatus != 0 || !QFileInfo::exists(doc))
                throw std::runtime_error("LibreOffice could not write the DOC input");
            std::printf("input: report.doc %lld bytes (written by LibreOffice)\n", static_cast<long long>(QFileInfo(doc).size()));
        }
        runCase(work.path(), "100-page DOCX to PDF", docx, "pdf", office);
        runCase(work.path(), "100-page DOCX to RTF", docx, "rtf", office);
        if (office) {
            runCase(work.path(), "100-page DOC to PDF", doc, "pdf", office);
            runCase(work.path(), "100-page DOC to RTF", doc, "rtf", office);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
