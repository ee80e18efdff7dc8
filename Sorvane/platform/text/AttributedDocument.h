#pragma once

#include "text/DocumentAttributes.h"

#include <QTextDocument>

#include <memory>

namespace sorvane {

// What a rich-text reader returns: the text with its formats and attachments, and the document-level facts.
// The QTextDocument is held by pointer because it is a QObject and cannot move.
struct AttributedDocument {
    std::unique_ptr<QTextDocument> text = std::make_unique<QTextDocument>();
    DocumentAttributes attributes;
};

} // namespace sorvane
