// DocumentBenchmark: the document converter against LibreOffice headless (when installed) converting the same
// files, and against reading the input alone. Cases: 50,000 lines of plain text to PDF (with pages per second)
// and to DOCX, and a 5 MB RTF with pictures to DOCX, HTML and PDF; a single 250 KB word to PDF; and a 20 MB
// text to PDF, which stops at the 2,000-page limit, with its time to the refusal. The plain-text cases also
// print their peak memory as a multiple of the text's size. Every run is a child process measured the same way
// (wall time, peak memory); the best of three counts.
//
// The readers' section reads documents whose cost grows with one structure: a DOCX paragraph of 40,000 runs
// (against the same runs over 4,000 paragraphs) and tables of 10,000 rows as RTF, HTML and DOC (the DOC
// written by LibreOffice from the RTF when it is installed), each to plain text. `DocumentBenchmark readers`
// runs that section alone.

#include "BenchFiles.h"
#include "BenchRun.h"

#include "documents/DOCXPackageRichText.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/TextAttachment.h"
#include "wordpackage/DOCXPackage.h"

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

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace sorvane;
using bench::onPath;
using bench::path;
using bench::writeFile;

// Shared by bestRun and by the loop in runRefusedCase, so changing it alters both kinds of case
// together.
constexpr int repeats = 3;

QByteArray numberedLines(int count)
{
    std::mt19937 random(7);
    // The divisor in the draw below must stay equal to the number of words here: a larger one
    // would read past the array, a smaller one would leave words unused.
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};
    QByteArray text;
    for (int line = 1; line <= count; ++line) {
        text += "Line " + QByteArray::number(line) + ':';
        for (int word = 0; word < 8; ++word)
            text += ' ' + QByteArray(words[random() % 10]);
        text += '\n';
    }
    return text;
}

// Noise pictures compress badly, so a few of them make megabytes of RTF, as photographs do.
QByteArray noisePicture(int size, std::mt19937& random)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
    // The PNG is encoded in memory. The buffer must be open for writing before the save, and the
    // format is named because a QBuffer has no file suffix to derive it from.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Grows one document round by round, 40 paragraphs and a picture each time, until its RTF form
// reaches the target. The result can exceed the target by up to one round, and falls short of it
// if 64 rounds are not enough; a target of zero or less returns an empty array.
QByteArray rtfWithPictures(qsizetype targetBytes)
{
    // One generator serves all the rounds, so each picture continues the noise sequence instead of
    // repeating the previous picture.
    std::mt19937 random(11);
    AttributedDocument document;
    QTextCursor cursor(document.text.get());
    QByteArray rtf;
    for (int round = 0; rtf.size() < targetBytes && round < 64; ++round) {
        for (int paragraph = 0; paragraph < 40; ++paragraph) {
            // The number runs on across rounds: round 2, paragraph 5 gives 2 * 40 + 5 = 85, so no
            // two paragraphs have the same text.
            cursor.insertText(QStringLiteral("Paragraph %1 of the report, with enough words to wrap across a line or "
                                             "two of the page as real documents do.")
                                  .arg(round * 40 + paragraph));
            cursor.insertBlock();
        }
        TextAttachment{.fileBytes = noisePicture(180, random), .bounds = QSizeF(180, 180), .cellSize = {}}.insert(cursor);
        // Ends the picture's paragraph, so that the next round's text does not start on the same
        // line as the picture.
        cursor.insertBlock();
        // The size is known only once the document is written, so each round writes the whole
        // document again and replaces the previous bytes rather than appending to them.
        rtf = DOCXPackage::writeDocument(*document.text, {}, OutputFormat::rtf);
    }
    return rtf;
}

// Fixes the repeat count for this program. The command is a callback because the output folder is
// known only when a run starts: it receives that folder and returns the argument list.
bench::RunMeasure bestRun(const QString& work, const std::function<std::vector<std::string>(const std::string&)>& command)
{
    return bench::bestRun(work, command, repeats);
}

// Counts page objects by searching the raw bytes of the first PDF that opens, or returns 0 when
// there is none. The final [^s] excludes the page tree: "/Type /Page" followed by a line break
// counts, "/Type /Pages" does not. Latin-1 maps each byte to one character, so binary streams
// survive the conversion to text. Page objects inside compressed streams would not be seen.
int pageCountOf(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.pdf")})) {
        QFile file(folder + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            return static_cast<int>(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
    }
    return 0;
}

// Both sides are in KiB before dividing: a peak of 102400 KiB for a 20 MiB input (20480 KiB)
// prints 5.00. The input must exist and not be empty, since its size is the divisor.
void printPeakToInput(const std::string& name, const bench::RunMeasure& ours, const QString& input)
{
    const double inputKiB = static_cast<double>(QFileInfo(input).size()) / 1024.0;
    std::printf("%s peak-to-input=%.2f (peak %.1f MiB, input %.1f MiB)\n", name.c_str(), ours.peakKiB / inputKiB,
        ours.peakKiB / 1024.0, inputKiB / 1024.0);
}

// A text too long for a PDF: the time and memory it takes to be refused at the page limit.
void runRefusedCase(const std::string& name, const QString& input)
{
    bench::RunMeasure best;
    for (int run = 0; run < repeats; ++run) {
        QTemporaryDir out;
        // Uses measureRun because measureBest throws on a non-zero exit status, which is the
        // expected outcome here.
        const bench::RunMeasure measure =
            bench::measureRun({SORVANE_BENCH_PATH, "convert", "--format", "pdf", "--out", path(out.path()), path(input)});
        // Keeps the fastest run's measure whole, so the printed time, peak and exit status all
        // belong to the same run.
        if (run == 0 || measure.seconds < best.seconds)
            best = measure;
    }
    std::printf("%s refused=%s ours=%.3f s (%.1f MiB)\n", name.c_str(), best.exitStatus != 0 ? "yes" : "no",
        best.seconds, best.peakKiB / 1024.0);
    printPeakToInput(name, best, input);
}

void runCase(const QString& work, const std::string& name, const QString& input, const char* format, bool office)
{
    const std::string file = path(input);
    const bench::RunMeasure ours = bestRun(work, [&](const std::string& out) {
        return std::vector<std::string>{SORVANE_BENCH_PATH, "convert", "--format", format, "--out", out, file};
    });
    // The output folder is ignored, as cat writes no file; this is the floor set by starting a
    // process and reading the bytes.
    const bench::RunMeasure reading = bestRun(work, [&](const std::string&) {
        return std::vector<std::string>{"cat", file};
    });
    bench::printRatio(name + " (against reading the input)", ours, reading);
    if (office) {
        const bench::RunMeasure reference =
            bestRun(work, [&](const std::string& out) { return bench::officeCommand(work, format, out, file); });
        bench::printRatio(name + " (against LibreOffice)", ours, reference);
    }
    if (std::string(format) == "pdf") {
        const QString folder = work + QStringLiteral("/pages");
        QDir().mkpath(folder);
        // An extra run whose measure is dropped: it only leaves a PDF in a known folder for
        // counting. The rate divides that page count by the best time measured above, so 1000
        // pages with a best of 2 s print 500.
        bench::measureRun({SORVANE_BENCH_PATH, "convert", "--format", "pdf", "--out", path(folder), file});
        const int pages = pageCountOf(folder);
        // Emptied after each case, because pageCountOf stops at the first PDF it can open and
        // could otherwise count an earlier case's pages.
        QDir(folder).removeRecursively();
        std::printf("%s pages=%d pages-per-second=%.0f\n", name.c_str(), pages, pages / ours.seconds);
    }
    if (input.endsWith(QLatin1String(".txt")))
        printPeakToInput(name, ours, input);
}

// A Word package whose body holds the runs, alternating plain and bold, in paragraphs of that many runs.
QByteArray docxOfRuns(int runs, int runsPerParagraph)
{
    QString body;
    for (int run = 0; run < runs; ++run) {
        // Run 0 opens the first paragraph, each later multiple closes one and opens the next, and
        // the closing tag of the last is added with the end of the body. With 10 runs per
        // paragraph, 40000 runs make 4000 paragraphs. Both arguments must be at least 1: no runs
        // would leave a closing tag without its opening one, and zero per paragraph would divide
        // by zero.
        if (run % runsPerParagraph == 0)
            body += run == 0 ? QStringLiteral("<w:p>") : QStringLiteral("</w:p><w:p>");
        // Alternating bold gives neighbouring runs different formatting, so a reader cannot merge
        // them into one. The preserved space keeps the words apart.
        body += QStringLiteral("<w:r>") + (run % 2 ? QStringLiteral("<w:rPr><w:b/></w:rPr>") : QString())
            + QStringLiteral("<w:t xml:space=\"preserve\">w") + QString::number(run) + QStringLiteral(" </w:t></w:r>");
    }
    DOCXPackage::PartsList parts;
    DOCXPackage::appendPart(parts, QStringLiteral("[Content_Types].xml"), DOCXPackage::contentTypesXml());
    DOCXPackage::appendPart(parts, QStringLiteral("_rels/.rels"), DOCXPackage::packageRelationshipsXml());
    DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"),
        QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>")
            + body + QStringLiteral("</w:p></w:body></w:document>"));
    return DOCXPackage::makeArchive(parts);
}

// Each row repeats its own definition, with three \cellx right edges matching its three \cell
// marks; the two counts must change together.
QByteArray rtfOfRows(int rows)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n";
    for (int row = 0; row < rows; ++row) {
        const QByteArray n = QByteArray::number(row);
        rtf += "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl r" + n + " a\\cell r" + n + " b\\cell r" + n
            + " c\\cell\\row\n";
    }
    // \pard drops the \intbl setting, which puts the last paragraph outside the table.
    return rtf + "\\pard after\\par}";
}

// Holds the same cell texts as rtfOfRows, with a paragraph after the table too, so the two table
// cases differ in format rather than content.
QByteArray htmlOfRows(int rows)
{
    QByteArray html = "<!DOCTYPE html><html><body><table>\n";
    for (int row = 0; row < rows; ++row) {
        const QByteArray n = QByteArray::number(row);
        html += "<tr><td>r" + n + " a</td><td>r" + n + " b</td><td>r" + n + " c</td></tr>\n";
    }
    return html + "</table><p>after</p></body></html>";
}

// One input to plain text, against LibreOffice's text export of the same file.
void runReadingCase(const QString& work, const std::string& name, const QString& input, bool office)
{
    const std::string file = path(input);
    const bench::RunMeasure ours = bestRun(work, [&](const std::string& out) {
        return std::vector<std::string>{SORVANE_BENCH_PATH, "convert", "--format", "txt", "--out", out, file};
    });
    if (office) {
        // "txt:Text" is LibreOffice's notation for a file extension followed by the name of the
        // export filter.
        const bench::RunMeasure reference =
            bestRun(work, [&](const std::string& out) { return bench::officeCommand(work, "txt:Text", out, file); });
        bench::printRatio(name + " (against LibreOffice)", ours, reference);
    } else {
        const bench::RunMeasure reading =
            bestRun(work, [&](const std::string&) { return std::vector<std::string>{"cat", file}; });
        bench::printRatio(name + " (against reading the input)", ours, reading);
    }
}

void runReaders(const QString& work, bool office)
{
    const QString runs = work + QStringLiteral("/runs-one-paragraph.docx");
    // This and the next file hold the same 40000 runs, so a large gap between their times points
    // to a cost that grows with the length of a paragraph.
    writeFile(runs, docxOfRuns(40000, 40000));
    const QString spread = work + QStringLiteral("/runs-4000-paragraphs.docx");
    writeFile(spread, docxOfRuns(40000, 10));
    const QString rtfRows = work + QStringLiteral("/rows.rtf");
    writeFile(rtfRows, rtfOfRows(10000));
    const QString htmlRows = work + QStringLiteral("/rows.html");
    writeFile(htmlRows, htmlOfRows(10000));
    runReadingCase(work, "DOCX paragraph of 40000 runs to TXT", runs, office);
    runReadingCase(work, "DOCX 40000 runs in 4000 paragraphs to TXT", spread, office);
    runReadingCase(work, "RTF table of 10000 rows to TXT", rtfRows, office);
    runReadingCase(work, "HTML table of 10000 rows to TXT", htmlRows, office);
    if (office) {
        const QString folder = work + QStringLiteral("/doc");
        QDir().mkpath(folder);
        // Preparation, not a measured case: the result is ignored and the existence of the file
        // decides whether the DOC case runs.
        bench::measureRun(bench::officeCommand(work, "doc", path(folder), path(rtfRows)));
        const QString docRows = folder + QStringLiteral("/rows.doc");
        if (QFileInfo::exists(docRows))
            runReadingCase(work, "DOC table of 10000 rows to TXT", docRows, office);
        else
            std::puts("LibreOffice wrote no DOC of the table; the DOC case does not run.");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object, which chooses its platform plugin on construction, so the
    // benchmark runs without a display. A value already in the environment is kept.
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
        std::puts("LibreOffice is not installed; only the reading baseline runs. Install it with: sudo apt-get "
                  "install libreoffice-writer-nogui");
    // Catching here lets the stack unwind, so the working folder is removed even when a case
    // throws.
    try {
        if (argc > 1 && std::string(argv[1]) == "readers") {
            runReaders(work.path(), office);
            return 0;
        }
        const QString lines = work.filePath(QStringLiteral("lines.txt"));
        writeFile(lines, numberedLines(50000));
        const QString report = work.filePath(QStringLiteral("pictures.rtf"));
        writeFile(report, rtfWithPictures(5 * 1024 * 1024));
        const QString word = work.filePath(QStringLiteral("word.txt"));
        // 256000 letters without a space or line break, so layout finds no word boundary to wrap
        // at.
        writeFile(word, QByteArray(250 * 1024, 'x'));
        const QString longText = work.filePath(QStringLiteral("long.txt"));
        QByteArray many = numberedLines(50000);
        // The copy keeps the original text while the array grows, so each turn adds one text's
        // length. Appending the array to itself would double it and could overshoot 20 MiB by far.
        for (const QByteArray once = many; many.size() < 20 * 1024 * 1024;)
            many += once;
        writeFile(longText, many);
        std::printf("inputs: lines.txt %lld bytes, pictures.rtf %lld bytes, word.txt %lld bytes, long.txt %lld bytes\n",
            static_cast<long long>(QFileInfo(lines).size()), static_cast<long long>(QFileInfo(report).size()),
            static_cast<long long>(QFileInfo(word).size()), static_cast<long long>(QFileInfo(longText).size()));
        runCase(work.path(), "50000 lines to PDF", lines, "pdf", office);
        runCase(work.path(), "50000 lines to DOCX", lines, "docx", office);
        runCase(work.path(), "5 MB RTF to DOCX", report, "docx", office);
        runCase(work.path(), "5 MB RTF to HTML", report, "html", office);
        runCase(work.path(), "5 MB RTF to PDF", report, "pdf", office);
        runCase(work.path(), "250 KB word to PDF", word, "pdf", office);
        runRefusedCase("20 MB text to PDF", longText);
        runReaders(work.path(), office);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
