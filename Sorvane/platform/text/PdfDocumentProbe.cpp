#include "text/PdfDocumentProbe.h"

#include <poppler-qt6.h>

#include <memory>

namespace sorvane {

std::optional<PdfDocumentProbe> PdfDocumentProbe::open(const QString& path)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document)
        return std::nullopt;
    // A locked document has no readable catalog; poppler must not be asked for its pages then.
    if (document->isLocked())
        return PdfDocumentProbe{.isLocked = true, .pageCount = 0};
    return PdfDocumentProbe{.isLocked = false, .pageCount = document->numPages()};
}

} // namespace sorvane
