// Benchmark of the PDF layers: a generated 50-page text PDF, each page's text lines extracted and each page's
// graphics layer written by sorvane-bench, against pdftotext of the same pages and against rendering the
// pages alone with pdftoppm. Needs poppler-utils (pdftotext, pdftoppm), which the project installs anyway.

#include "BenchRun.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int pageCount = 50;

// A report-like page: a heading and forty lines of body text in DejaVu Sans, which the writer embeds. Qt's
// writer maps its space glyph to U+0009 in the font's /ToUnicode map, so every word of these pages reads as
// a TAB-separated line of its own: more lines than a page of prose, over the same text.
void writeDocument(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(18);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(10);
    for (int page = 0; page < pageCount; ++page) {
        if (page > 0)
            writer.newPage();
        painter.setFont(heading);
        painter.drawText(QPointF(60, 60), QStringLiteral("Survey section %1").arg(page + 1));
        painter.setFont(body);
        for (int line = 0; line < 40; ++line)
            painter.drawText(QPointF(60, 100 + line * 17),
                             QStringLiteral("Line %1 of the notes on site %2 with measured depth and width").arg(line + 1).arg(page + 1));
        painter.fillRect(QRectF(60, 790, 300, 4), Qt::darkGray);
    }
}

struct Totals {
    sorvane::bench::RunMeasure ours;
    sorvane::bench::RunMeasure reference;
    void add(const sorvane::bench::RunMeasure& our, const sorvane::bench::RunMeasure& theirs)
    {
        ours.seconds += our.seconds;
        ours.peakKiB = std::max(ours.peakKiB, our.peakKiB);
        reference.seconds += theirs.seconds;
        reference.peakKiB = std::max(reference.peakKiB, theirs.peakKiB);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("text-50.pdf"));
    writeDocument(pdf);
    const std::string file = pdf.toStdString();
    const std::string out = folder.path().toStdString();
    using sorvane::bench::measureBest;

    // The pages must really give editable lines, or the timing would measure a refusal.
    QProcess probe;
    probe.start(QStringLiteral(SORVANE_BENCH_PATH), {QStringLiteral("lines"), pdf, QStringLiteral("1")});
    probe.waitForFinished(60000);
    const QByteArray firstPage = probe.readAllStandardOutput();
    std::printf("page 1: %lld lines, exit %d%s\n", static_cast<long long>(firstPage.count('\n')), probe.exitCode(),
                probe.exitCode() == 0 ? "" : (" " + probe.readAllStandardError().trimmed()).constData());

    Totals lines;
    Totals graphics;
    for (int page = 1; page <= pageCount; ++page) {
        const std::string number = std::to_string(page);
        lines.add(measureBest({SORVANE_BENCH_PATH, "lines", file, number}, 3),
                  measureBest({"pdftotext", "-f", number, "-l", number, file, out + "/page.txt"}, 3));
        const std::string layerFolder = out + "/layer-" + number;
        QDir().mkpath(QString::fromStdString(layerFolder));
        graphics.add(measureBest({SORVANE_BENCH_PATH, "graphics", file, number, "--out", layerFolder}, 1),
                     measureBest({"pdftoppm", "-r", "144", "-png", "-f", number, "-l", number, file, out + "/render"}, 1));
    }
    const std::string pages = std::to_string(pageCount) + " pages";
    sorvane::bench::printRatio("lines of " + pages + " vs pdftotext", lines.ours, lines.reference);
    sorvane::bench::printRatio("graphics layers of " + pages + " vs pdftoppm at 144 dpi", graphics.ours,
                               graphics.reference);
    return 0;
}
