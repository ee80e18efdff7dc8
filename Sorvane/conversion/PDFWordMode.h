#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// The three ways a PDF becomes a Word document: positioned editable text over a picture of each page's
// graphics, the pages' text as flowing paragraphs, or one full-page picture per page.
enum class PDFWordMode { layout, editable, appearance };

template <>
std::span<const PDFWordMode> allCases<PDFWordMode>();
// Exactly one of the three case names; anything else gives none.
template <>
std::optional<PDFWordMode> fromRawValue<PDFWordMode>(QStringView text);

// The case name, also the value's identity.
QString rawValue(PDFWordMode mode);
// The text shown in the mode picker, e.g. "Preserve layout · editable".
QString title(PDFWordMode mode);

} // namespace sorvane
