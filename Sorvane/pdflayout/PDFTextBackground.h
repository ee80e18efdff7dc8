#pragma once

#include "pdflayout/PageGeometry.h"
#include "platform/pdf/PdfObject.h"
#include "platform/pdf/PdfObjectDocument.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// Writes, in memory, a one-page PDF 1.7 copy of one source page in which every text drawing operation paints
// nothing: the page's graphics layer. Every array, dictionary and stream the page reaches becomes an indirect
// object of our own serialisation, each content stream is rewritten so its text renders invisibly, and pages
// whose appearance the layer cannot reproduce, or whose graphics painted after text could cover protected
// text, are refused with a ConversionError.
//
// One writer serves one page and one call of makeGraphicsPDF; a refusal leaves it half-filled and unusable.
class PDFTextBackground {
public:
    // One token of a content stream: byte offsets and, for names and regular words, the word's bytes (a
    // name with its "/" and its "#" escapes undone).
    struct Token {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::optional<std::string> word;
    };

    PDFTextBackground();

    QByteArray makeGraphicsPDF(const PdfObjectPage& page, const std::vector<PageRect>& rectangles);

    // Content-stream rewriting and coverage (PDFTextBackground_content.cpp): returns the stream with every
    // text object made invisible, counting text showing in paintedText and checking painted graphics against
    // protectedText.
    QByteArray rewriteContentStream(const QByteArray& data, const std::optional<PdfObject>& resources, bool isForm);
    void checkCoverage(const std::optional<PageRect>& bounds) const;

    std::int64_t paintedText() const { return m_paintedText; }
    void setProtectedText(std::vector<PageRect> rectangles) { m_protectedText = std::move(rectangles); }
    // The page's crop box, against which a clip is judged; without one every clip is refused.
    const std::optional<PageRect>& cropBox() const { return m_cropBox; }
    void setCropBox(const PageRect& box) { m_cropBox = box; }

    static bool isNormalBlendMode(const PdfObject& object);
    static std::optional<PdfObject> inheritedResources(const PdfObject& pageDictionary);
    static QByteArray formatRect(const PdfBox& rectangle);
    static QByteArray escapedName(const QByteArray& bytes);
    static QByteArray escapedKeyName(const QByteArray& key);

private:
    struct Override {
        QByteArray key;
        QByteArray bytes;
    };

    QByteArray serialize(const PdfObject& object, bool inContents);
    QByteArray writeArray(const QByteArray& key, const PdfObject& array, bool inContents);
    QByteArray writeDictionaryObject(const QByteArray& key, const PdfObject& dictionary);
    QByteArray writeStream(const QByteArray& key, const PdfObject& stream, bool inContents);
    // The page's /Contents: a stream as any other, an array of streams as the one stream they make.
    QByteArray writeContents(const PdfObject& contents);
    // A stream's decoded data, counted against the page's budget of decoded bytes.
    PdfObject::StreamData streamData(const PdfObject& stream);
    QByteArray writeDictionary(const PdfObject& dictionary, const std::vector<QByteArray>& excludedKeys,
                               std::vector<Override> overridingEntries);
    QByteArray assembleFile() const;

    template <typename BuildBody>
    QByteArray numbered(const QByteArray& key, bool remember, BuildBody&& buildBody);

    std::vector<QByteArray> m_objects;
    QHash<QByteArray, std::int64_t> m_seen;
    std::int64_t m_expandedBytes = 0;
    std::int64_t m_depth = 0;
    std::int64_t m_paintedText = 0;
    std::vector<PageRect> m_protectedText;
    std::optional<PageRect> m_cropBox;
    std::optional<PdfObject> m_pageResources;
};

} // namespace sorvane
