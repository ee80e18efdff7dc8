#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// The three ways a PDF becomes a Word document: positioned editable text over a picture of each page's
// graphics, the pages' text as flowing paragraphs, or one full-page picture per page.
enum class PDFWordMode { layout, editable, appearance };

// The cases for allCases, fromRawValue and rawValue; a raw value is the case name.
template <>
EnumerationCases<PDFWordMode> enumerationCases<PDFWordMode>();

// The text shown in the mode picker, e.g. "Preserve layout · editable".
QString title(PDFWordMode mode);

} // namespace sorvane
