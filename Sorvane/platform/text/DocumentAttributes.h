#pragma once

// The document-level facts a rich-text reader found beside the text (QTextDocument is the text itself):
// what kind of document it was, its encoding, paper size and margins, and whatever else the reader keeps.
// Values stay as the reader found them, so a writer can tell "missing" from "present but not usable".

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace sorvane {

enum class DocumentType { rtf, html, officeOpenXML, docFormat };

enum class MarginKey { left, right, top, bottom };

struct DocumentAttributes {
    std::optional<DocumentType> documentType;
    std::optional<QString> characterEncoding;
    QVariant paperSize; // a QSizeF in points when the reader found one
    QVariant leftMargin; // numbers in points when the reader found them
    QVariant rightMargin;
    QVariant topMargin;
    QVariant bottomMargin;
    QVariantMap otherEntries;

    const QVariant& margin(MarginKey key) const;
    QVariant& margin(MarginKey key);
};

} // namespace sorvane
