/*
 * Turns a document's attributes, or plain text alone, into the paper and text area that the PDF
 * layouts need. pdfData checks the paper size and bounds the four margins before it lays out,
 * while plainTextPdfData works with fixed paper and the default margin. Both check for
 * cancellation once before they hand over.
 */
#include "documents/PdfWriter.h"

#include "documents/PdfDocumentLayout.h"
#include "documents/PdfPlainTextLayout.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace sorvane::DocumentConverter {
namespace {

QSizeF paperSize(const DocumentAttributes& attributes)
{
    // A paper size that is not stored as a QSizeF counts as missing and gives 612 by 792 points.
    const QSizeF size = attributes.paperSize.typeId() == QMetaType::QSizeF ? attributes.paperSize.toSizeF()
                                                                          : QSizeF(612, 792);
    const auto usable = [](double side) { return std::isfinite(side) && side >= 72 && side <= 14400; };
    if (!usable(size.width()) || !usable(size.height()))
        throw ConversionError(QStringLiteral("The document page size is invalid."));
    return size;
}

// A number the attributes hold as a number; text that happens to look like one is not a margin.
std::optional<double> numberValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double number = value.toDouble();
        // NaN would pass through the std::max and std::min in margin unchanged, so it counts as
        // missing.
        if (std::isnan(number))
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

double margin(const DocumentAttributes& attributes, MarginKey key, double pageWidth, double pageHeight)
{
    const double value = numberValue(attributes.margin(key)).value_or(defaultMargin);
    // With at most a third on either side, a text area remains: on 612 by 792 paper a margin of
    // 300 becomes 204, and left and right together still leave 204.
    return std::min(std::max(value, 0.0), std::min(pageWidth, pageHeight) / 3.0);
}

QByteArray pdfData(QTextDocument& document, const DocumentAttributes& attributes)
{
    const QSizeF paper = paperSize(attributes);
    const double left = margin(attributes, MarginKey::left, paper.width(), paper.height());
    const double right = margin(attributes, MarginKey::right, paper.width(), paper.height());
    const double top = margin(attributes, MarginKey::top, paper.width(), paper.height());
    const double bottom = margin(attributes, MarginKey::bottom, paper.width(), paper.height());
    checkCancellation();
    return PdfDocumentLayout::write(document, paper,
        QRectF(left, top, paper.width() - left - right, paper.height() - top - bottom));
}

QByteArray plainTextPdfData(QStringView text)
{
    const QSizeF paper(612, 792);
    checkCancellation();
    return PdfPlainTextLayout::write(text, paper,
        QRectF(defaultMargin, defaultMargin, paper.width() - 2 * defaultMargin, paper.height() - 2 * defaultMargin));
}

} // namespace sorvane::DocumentConverter
