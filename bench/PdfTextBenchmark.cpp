// PdfTextBenchmark: PDF input to plain text and Word through sorvane-bench, against the poppler tools reading
// the same file. Cases: a generated 50-page text PDF to txt against pdftotext; the same PDF to docx in each of
// the three Word modes against rendering its pages alone with pdftoppm at the same resolution; the scanned
// fixture to txt with text recognition against the tesseract program reading the page as recognition renders
// it (200 DPI, English, LSTM, automatic page segmentation). Every run is a child process measured the same way
// (wall time, peak memory); the best of three counts.
//
//   PdfTextBenchmark [scan.pdf]         measure
//   PdfTextBenchmark --write-input FILE  write the generated 50-page PDF, to look at it or convert it by hand
//
// Needs pdftotext and pdftoppm (poppler-utils) and tesseract (tesseract-ocr) as the references.

#include "BenchFiles.h"
#include "BenchRun.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRawFont>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace sorvane;
using bench::onPath;
using bench::path;
using bench::writeFile;

constexpr int repeats = 3;
constexpr int pageCount = 50;
constexpr int linesPerPage = 46;
constexpr int wordDpi = 150;
constexpr int recognitionDpi = 200;

// The advances of characters 32 to 126 in thousandths of the em, as the font program sets them.
QByteArray widthsOf(const QByteArray& fontProgram)
{
    const QRawFont font(fontProgram, 1000, QFont::PreferNoHinting);
    if (!font.isValid())
        throw std::runtime_error("cannot read the font program");
    QByteArray widths = "[";
    for (char16_t code = 32; code <= 126; ++code) {
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(code)));
        const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
        widths += QByteArray::number(advances.isEmpty() ? 0.0 : advances.first().x(), 'f', 3) + ' ';
    }
    return widths + "]";
}

// A PDF of Letter pages full of lines of words in a TrueType font the machine has, embedded whole, as office
// suites write reports; the editable layout needs the font installed to accept the lines.
QByteArray textPdf(const QByteArray& fontProgram)
{
    std::mt19937 random(5);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};
    std::vector<QByteArray> objects; // object n is objects[n - 1]
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back({});
    objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif /FirstChar 32 /LastChar 126 "
                      "/Encoding /WinAnsiEncoding /FontDescriptor 4 0 R /Widths 6 0 R >>");
    objects.push_back("<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 34 /FontBBox [-544 -303 1278 "
                      "981] /ItalicAngle 0 /Ascent 891 /Descent -216 /CapHeight 662 /StemV 80 /FontFile2 5 0 R >>");
    objects.push_back("<< /Length " + QByteArray::number(fontProgram.size()) + " >>\nstream\n" + fontProgram
                      + "\nendstream");
    objects.push_back(widthsOf(fontProgram));
    QByteArray kids;
    for (int page = 0; page < pageCount; ++page) {
        QByteArray content = "BT /F1 11 Tf 14 TL 72 740 Td\n";
        for (int line = 0; line < linesPerPage; ++line) {
            // Words alone: the font kerns some pairs of digits ("11"), which a PDF written without kerning
            // does not, and the editable layout rightly refuses such lines.
            QByteArray text = words[random() % 10];
            for (int word = 0; word < 9; ++word)
                text += ' ' + QByteArray(words[random() % 10]);
            content += "(" + text + ") Tj T*\n";
        }
        content += "ET\n";
        objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                          + "endstream");
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                          ">> >> /Contents "
                          + QByteArray::number(objects.size()) + " 0 R >>");
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";

    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return pdf;
}

bench::RunMeasure bestRun(const QString& work, const std::function<std::vector<std::string>(const std::string&)>& command)
{
    return bench::bestRun(work, command, repeats);
}

std::vector<std::string> ourConversion(const std::string& input, const std::string& folder,
                                       std::vector<std::string> options)
{
    std::vector<std::string> arguments{SORVANE_BENCH_PATH, "convert"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--out", folder, input});
    return arguments;
}

void textCases(const QString& work, const std::string& pdf)
{
    const bench::RunMeasure ours = bestRun(work, [&](const std::string& folder) {
        return ourConversion(pdf, folder, {"--format", "txt"});
    });
    const bench::RunMeasure reference = bestRun(work, [&](const std::string& folder) {
        return std::vector<std::string>{"pdftotext", "-enc", "UTF-8", pdf, folder + "/reference.txt"};
    });
    bench::printRatio("50 pages to txt (against pdftotext)", ours, reference);

    const std::string dpi = std::to_string(wordDpi);
    const bench::RunMeasure rendering = bestRun(work, [&](const std::string& folder) {
        return std::vector<std::string>{"pdftoppm", "-r", dpi, "-png", pdf, folder + "/page"};
    });
    for (const char* mode : {"layout", "appearance", "editable"}) {
        const bench::RunMeasure word = bestRun(work, [&](const std::string& folder) {
            return ourConversion(pdf, folder, {"--format", "docx", "--word-mode", mode, "--dpi", dpi});
        });
        bench::printRatio(std::string("50 pages to docx, ") + mode + " at " + dpi
                              + " DPI (against pdftoppm -png rendering the pages)",
                          word, rendering);
    }
}

void recognitionCase(const QString& work, const std::string& scan)
{
    const std::string dpi = std::to_string(recognitionDpi);
    const std::string page = path(work) + "/scan";
    if (bench::measureRun({"pdftoppm", "-r", dpi, "-png", "-singlefile", scan, page}).exitStatus != 0)
        throw std::runtime_error("pdftoppm could not render " + scan);
    const bench::RunMeasure ours = bestRun(work, [&](const std::string& folder) {
        return ourConversion(scan, folder, {"--format", "txt", "--ocr"});
    });
    const bench::RunMeasure reference = bestRun(work, [&](const std::string& folder) {
        return std::vector<std::string>{"tesseract", page + ".png", folder + "/reference", "-l", "eng", "--oem",
                                        "1", "--psm", "3", "--dpi", dpi};
    });
    bench::printRatio("scanned page to txt with recognition (against tesseract on the page at 200 DPI)", ours,
                      reference);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (const char* program : {"pdftotext", "pdftoppm", "tesseract"}) {
        if (!onPath(program)) {
            std::fprintf(stderr, "needs %s: apt-get install poppler-utils tesseract-ocr\n", program);
            return 1;
        }
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fputs("cannot create a working folder\n", stderr);
        return 1;
    }
    try {
        QFile font(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"));
        if (!font.open(QIODevice::ReadOnly))
            throw std::runtime_error("needs Liberation Serif: apt-get install fonts-liberation2");
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() == 3 && arguments[1] == QStringLiteral("--write-input")) {
            writeFile(arguments[2], textPdf(font.readAll()));
            return 0;
        }
        const QString pdf = work.filePath(QStringLiteral("pages.pdf"));
        writeFile(pdf, textPdf(font.readAll()));
        std::printf("input: pages.pdf %lld bytes, %d pages\n", static_cast<long long>(QFileInfo(pdf).size()),
                    pageCount);
        textCases(work.path(), path(pdf));
        const std::filesystem::path defaultScan =
            std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/pdf/scan.pdf";
        recognitionCase(work.path(), arguments.size() > 1 ? path(arguments[1]) : defaultScan.string());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
