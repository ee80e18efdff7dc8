#pragma once

// Private to the editable layout's sources: the face a run of a line is measured with, the same when the
// line is accepted and when its text box is sized.

#include "platform/fonts/FontFace.h"
#include "platform/pdf/PdfPageText.h"

#include <optional>

namespace sorvane::PDFLayoutConverter {

// The installed face of the font's PostScript name (without its subset tag), else its embedded program, else
// the installed face of its family, else the face that stands in for its name or its family by a metric
// alias (Nimbus Sans for an unembedded Helvetica).
std::optional<FontFace> measuringFace(const PdfTextFont& font);

} // namespace sorvane::PDFLayoutConverter
