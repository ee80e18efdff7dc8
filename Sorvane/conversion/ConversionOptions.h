#pragma once

#include "conversion/MediaOptions.h"
#include "conversion/PDFWordMode.h"

#include <QString>

namespace sorvane {

// Every option of a conversion. ConversionOptions{} holds the defaults; a braced list of all eight values in
// declaration order is how the converter model builds it from its published options.
struct ConversionOptions {
    // Lossy picture quality, 0 to 1.
    double quality = 0.88;
    // The resolution PDF pages are rendered at.
    double dpi = 144;
    // The page selection text; empty means every page.
    QString pages;
    // Kept true throughout; carried in the options and the preparation key, read by no converter.
    bool backgroundWhite = true;
    PDFWordMode pdfWordMode = PDFWordMode::layout;
    // Recognise text on PDF pages that have no extractable text.
    bool recognizeText = false;
    // Unlocks an encrypted PDF.
    QString password;
    MediaOptions media;
};

} // namespace sorvane
