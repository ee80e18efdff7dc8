#pragma once

#include "platform/text/DocumentAttributes.h"

#include <QFont>
#include <QTextDocument>

#include <memory>

namespace sorvane {

// What a rich-text reader returns: the text with its formats and attachments, and the document-level facts.
// The QTextDocument is held by pointer because it is a QObject and cannot move.
// Text that names no font is set in Helvetica 12, as plain text is.
struct AttributedDocument {
    std::unique_ptr<QTextDocument> text = newText();
    DocumentAttributes attributes;

    static std::unique_ptr<QTextDocument> newText()
    {
        auto text = std::make_unique<QTextDocument>();
        QFont font(QStringLiteral("Helvetica"));
        font.setPointSizeF(12);
        text->setDefaultFont(font);
        return text;
    }
};

} // namespace sorvane
