/*
 * Checks PDF bytes through independent programs: each function writes them to a file, runs
 * poppler's tools on it and takes the answer from standard output. readBackPdf gathers facts about
 * the whole document, while pdfPageText narrows the text to one page.
 */
#pragma once

#include "DocumentTestFiles.h"
#include "ProgramRun.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>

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

} // namespace sorvane::test
