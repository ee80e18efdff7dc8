#pragma once

#include <QString>

#include <optional>

namespace sorvane {

// What identification needs to know of a PDF: whether it opens at all, whether it is locked and how many
// pages it has. The document is opened and closed again within the call.
struct PdfDocumentProbe {
    bool isLocked = false;
    // 0 for a locked document, whose pages cannot be counted before it is unlocked.
    int pageCount = 0;

    // None when the file does not open as a PDF document.
    static std::optional<PdfDocumentProbe> open(const QString& path);
};

} // namespace sorvane
