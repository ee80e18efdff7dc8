#include "documents/PdfWriter.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <vector>

namespace sorvane::DocumentConverter {
namespace {

QSizeF paperSize(const DocumentAttributes& attributes)
{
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
        if (std::isnan(number))
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

[[noreturn]] void refuseCreation()
{
    throw ConversionError(QStringLiteral("The PDF writer could not be created."));
}

} // namespace

double margin(const DocumentAttributes& attributes, MarginKey key, double pageWidth, double pageHeight)
{
    const double value = numberValue(attributes.margin(key)).value_or(defaultMargin);
    return std::min(std::max(value, 0.0), std::min(pageWidth, pageHeight) / 3.0);
}

QByteArray pdfData(QTextDocument& document, const DocumentAttributes& attributes)
{
    const QSizeF paper = paperSize(attributes);
    const double left = margin(attributes, MarginKey::left, paper.width(), paper.height());
    const double right = margin(attributes, MarginKey::right, paper.width(), paper.height());
    const double top = margin(attributes, MarginKey::top, paper.width(), paper.height());
    const double bottom = margin(attributes, MarginKey::bottom, paper.width(), paper.height());

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        refuseCreation();
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit of the painter and of the layout is one point.
    writer.setResolution(72);
    if (!writer.setPageSize(QPageSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch))
        || !writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point))
        refuseCreation();
    writer.setCreator(QString());
    checkCancellation();

    const QSizeF area(paper.width() - left - right, paper.height() - top - bottom);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    layout->setPaintDevice(&writer);
    document.setDocumentMargin(0);
    document.setPageSize(area);

    QPainter painter;
    if (!painter.begin(&writer))
        refuseCreation();

    const double pageHeight = area.height();
    int nextPageToDraw = 0;
    std::vector<bool> pageHasText;
    const auto drawPage = [&](int index) {
        if (isCancelled())
            throw CancellationError();
        if (!pageHasText[static_cast<size_t>(index)])
            throw ConversionError(QStringLiteral("The text could not fit on the document page."));
        if (index > 0 && !writer.newPage())
            refuseCreation();
        painter.save();
        painter.translate(left, top - index * pageHeight);
        painter.setClipRect(QRectF(0, index * pageHeight, area.width(), pageHeight));
        // The layout draws every line that touches its clip; a line that begins exactly where this page ends,
        // or ends exactly where it begins, belongs to the neighbouring page and must not be written twice.
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, index * pageHeight + 0.01, area.width(), pageHeight - 0.02);
        layout->draw(&painter, context);
        painter.restore();
    };

    // Walking the blocks lays the document out only as far as the block in hand, so pages are written as soon
    // as the layout has passed them and layout stops at the first line past the page limit.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        for (int lineIndex = 0; lineIndex < lines->lineCount(); ++lineIndex) {
            const double lineTop = bounds.top() + lines->lineAt(lineIndex).y();
            const int page = std::max(0, static_cast<int>(std::floor(lineTop / pageHeight + 1e-9)));
            if (page >= maximumPdfPages)
                throw ConversionError(
                    QStringLiteral("This conversion exceeds 2,000 pages. Split the document first."));
            if (static_cast<size_t>(page) >= pageHasText.size())
                pageHasText.resize(static_cast<size_t>(page) + 1, false);
            pageHasText[static_cast<size_t>(page)] = true;
            while (nextPageToDraw < page) {
                drawPage(nextPageToDraw++);
                checkCancellation();
            }
        }
    }
    // The last page with text, and at least one page for an empty document.
    if (pageHasText.empty())
        pageHasText.push_back(true);
    while (nextPageToDraw < static_cast<int>(pageHasText.size()))
        drawPage(nextPageToDraw++);
    if (!painter.end())
        refuseCreation();
    buffer.close();
    return bytes;
}

} // namespace sorvane::DocumentConverter
