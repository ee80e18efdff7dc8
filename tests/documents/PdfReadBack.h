#pragma once

#include "DocumentTestFiles.h"
#include "ProgramRun.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>

#include <vector>

namespace sorvane::test {

// A PDF read back the way a user's tools read it: poppler's pdfinfo and pdftotext.
struct PdfReadBack {
    // Stays 0 when pdfinfo prints no page count.
    int pages = 0;
    // In points, and of the first page, which is what pdfinfo reports by default; invalid when no
    // size was printed.
    QSizeF pageSize;
    QString text;
    QString info;
};

inline PdfReadBack readBackPdf(const QByteArray& pdf)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("read-back.pdf"), pdf);
    PdfReadBack result;
    const ProgramRun info = runProgram({.executable = QStringLiteral("/usr/bin/pdfinfo"), .arguments = {url.path()}});
    result.info = QString::fromUtf8(info.standardOutput);
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(result.info);
    if (pages.hasMatch())
        result.pages = pages.captured(1).toInt();
    // A line such as "Page size: 612 x 792 pts (letter)" gives 612 by 792.
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(result.info);
    if (size.hasMatch())
        result.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    // The "-" sends the text to standard output instead of a file beside the PDF.
    const ProgramRun text = runProgram(
        {.executable = QStringLiteral("/usr/bin/pdftotext"), .arguments = {url.path(), QStringLiteral("-")}});
    result.text = QString::fromUtf8(text.standardOutput);
    return result;
}

// The text of one page (1-based).
inline QString pdfPageText(const QByteArray& pdf, int page)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("page.pdf"), pdf);
    // The same number as first and last page selects just that page; -nopgbrk keeps the form feed
    // out of the text.
    const ProgramRun text = runProgram({.executable = QStringLiteral("/usr/bin/pdftotext"),
        .arguments = {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
            QStringLiteral("-nopgbrk"), url.path(), QStringLiteral("-")}});
    return QString::fromUtf8(text.standardOutput);
}

// One picture of a PDF as poppler's pdfimages lists it: its pixels, how it is stored ("image" for pixels
// without loss, "jpeg" for DCT data) and its resolution on the page, which gives its size in points.
struct PdfPicture {
    int page = 0;
    int width = 0;
    int height = 0;
    QString encoding;
    double xPpi = 0;
    double yPpi = 0;

    QSizeF pointSize() const { return QSizeF(width * 72.0 / xPpi, height * 72.0 / yPpi); }
};

inline std::vector<PdfPicture> pdfPictures(const QByteArray& pdf)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("pictures.pdf"), pdf);
    const ProgramRun list = runProgram(
        {.executable = QStringLiteral("/usr/bin/pdfimages"), .arguments = {QStringLiteral("-list"), url.path()}});
    std::vector<PdfPicture> pictures;
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    for (const QString& line : QString::fromUtf8(list.standardOutput).split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() < 14 || fields[2] != QLatin1String("image"))
            continue;
        pictures.push_back({fields[0].toInt(), fields[3].toInt(), fields[4].toInt(), fields[8], fields[12].toDouble(),
            fields[13].toDouble()});
    }
    return pictures;
}

// The PDF's pictures as pdfimages writes them out, in their own pixels (PNG for data without loss).
inline std::vector<QImage> pdfPictureBitmaps(const QByteArray& pdf)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("pictures.pdf"), pdf);
    runProgram({.executable = QStringLiteral("/usr/bin/pdfimages"),
        .arguments = {QStringLiteral("-png"), url.path(), files.url(QStringLiteral("picture")).path()}});
    std::vector<QImage> bitmaps;
    for (const QString& name : QDir(files.folder().path()).entryList({QStringLiteral("picture-*")}, QDir::Files, QDir::Name))
        bitmaps.push_back(QImage(files.url(name).path()));
    return bitmaps;
}

} // namespace sorvane::test
