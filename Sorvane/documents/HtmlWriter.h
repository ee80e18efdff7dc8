#pragma once

#include "platform/text/DocumentAttributes.h"

#include <QByteArray>

class QTextDocument;

// Our HTML writer: a clean UTF-8 page with inline CSS only. Font sizes and lengths are written in px equal to
// their points, so that pictures, whose sizes are also given in points, keep their proportion to the text.
// Links are kept only for web and mail addresses and in-page anchors; nothing the page would load or run is
// written. Attachments have no form here; the rich-text export replaces them before the writer runs.
namespace sorvane::HtmlWriter {

QByteArray write(const QTextDocument& document, const DocumentAttributes& attributes);

} // namespace sorvane::HtmlWriter
