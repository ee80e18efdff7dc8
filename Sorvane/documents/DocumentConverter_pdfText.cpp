// The text path of PDF conversion: every selected page's own text with its character attributes, or the
// text recognised on its picture when it has none, joined by the separator of the output format.

#include "DocumentConverter.h"

#include "Cancellation.h"
#include "ConversionError.h"
#include "DOCXPackage.h"
#include "DocumentConverterFiles.h"
#include "pdf/PdfPageText.h"
#include "text/AttributedDocument.h"
#include "text/CharacterFormat.h"

#include <QColor>
#include <QTextCursor>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace sorvane::DocumentConverter {
namespace {

[[noreturn]] void refuse(const char16_t* sentence)
{
    throw ConversionError(QString::fromUtf16(sentence));
}

// The text of all pages, as plain characters for txt and with the page's own character attributes for Word.
class ExtractedText {
public:
    // In plain mode the document and cursor stay empty, and the other methods take an engaged
    // m_cursor as the sign of attributed mode.
    explicit ExtractedText(bool attributed)
    {
        if (attributed) {
            m_document = AttributedDocument::newText();
            // Nothing here is ever undone, so the insertions need not be recorded.
            m_document->setUndoRedoEnabled(false);
            m_cursor.emplace(m_document.get());
        }
    }

    // The plain string grows in both modes; the formatted copy grows only when there is a cursor.
    void append(const QString& text, const QTextCharFormat& format)
    {
        m_plain += text;
        if (m_cursor)
            m_cursor->insertText(text, format);
    }

    // The page's text in runs of one font and one colour; the line breaks between lines carry the format of
    // the text before them.
    void appendPage(const PdfPageText& page)
    {
        if (!m_cursor) {
            m_plain += page.text;
            return;
        }
        const qsizetype length = page.text.size();
        // Runs are found by using one index for both text and characters, which works only when
        // there is one entry per UTF-16 unit. If the counts differ, the page goes in as a single
        // Helvetica run.
        const bool described = qsizetype(page.characters.size()) == length;
        // Kept across runs, so characters without a font at the start of a page get Helvetica.
        QTextCharFormat format = helvetica();
        qsizetype start = 0;
        const auto keyAt = [&](qsizetype index) {
            const PdfTextCharacter& character = page.characters[size_t(index)];
            return std::pair(character.font, character.color);
        };
        while (start < length) {
            qsizetype end = start + 1;
            if (described) {
                // A negative font marks a character without one; it must not reach formatOf, which
                // uses the number as an index into page.fonts.
                if (page.characters[size_t(start)].font >= 0)
                    format = formatOf(page, page.characters[size_t(start)]);
                // Characters without a font join the run whatever their colour. With fonts 0, 0,
                // -1, 0, 1 in one colour, the first run is indices 0 to 3 and the second is index
                // 4 alone.
                while (end < length
                       && (page.characters[size_t(end)].font < 0 || keyAt(end) == keyAt(start)))
                    ++end;
            } else {
                end = length;
            }
            append(page.text.sliced(start, end - start), format);
            start = end;
        }
    }

    const QString& plain() const { return m_plain; }
    // Valid only in attributed mode, since in plain mode there is no document to refer to.
    const QTextDocument& document() const { return *m_document; }

    // The format for text that brings none of its own: separators, recognised text and pages whose
    // characters are not described.
    static QTextCharFormat helvetica()
    {
        QTextCharFormat format;
        CharacterFormat::setFamily(format, QStringLiteral("Helvetica"));
        format.setFontPointSize(12);
        return format;
    }

private:
    static QTextCharFormat formatOf(const PdfPageText& page, const PdfTextCharacter& character)
    {
        const PdfTextFont& font = page.fonts[size_t(character.font)];
        QTextCharFormat format;
        QString postScriptName = font.postScriptName;
        // A subset tag ("ABCDEF+") is the writer's bookkeeping, not part of the font's name.
        if (postScriptName.size() > 7 && postScriptName[6] == u'+')
            postScriptName.remove(0, 7);
        // Without a family name the PostScript name stands in, less its tag: "ABCDEF+Times-Roman"
        // gives "Times-Roman".
        CharacterFormat::setFamily(format, font.familyName.value_or(postScriptName));
        CharacterFormat::setPostScriptName(format, postScriptName);
        if (font.pointSize > 0 && std::isfinite(font.pointSize))
            format.setFontPointSize(font.pointSize);
        if (font.bold)
            format.setFontWeight(QFont::Bold);
        if (font.italic)
            format.setFontItalic(true);
        // Finiteness is tested first because clamp would pass NaN through. NaN and infinity become
        // 0, and 1.2 becomes 1.
        const auto channel = [](double value) { return std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0); };
        const PdfTextColor& colour = character.color;
        // A default colour sets no foreground, leaving the text to the document's own default.
        if (colour != PdfTextColor{})
            format.setForeground(QColor::fromRgbF(float(channel(colour.red)), float(channel(colour.green)),
                                                  float(channel(colour.blue))));
        return format;
    }

    QString m_plain;
    // Declared before the cursor so that it is destroyed after it.
    std::unique_ptr<QTextDocument> m_document;
    std::optional<QTextCursor> m_cursor;
};

// A page holding only spaces and line breaks counts as having no text, and so goes to recognition.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Takes zero-based page indices and keeps their order. The result is all or nothing: one page that
// cannot be read, or that yields no text, ends the conversion with an error. recognizePage is
// called only for blank pages, and only when recognition is enabled.
QByteArray extractPdfText(const ConversionRequest& request, const std::vector<std::int64_t>& pages,
                          const QVariant& paperSize, const std::function<QString(int pageIndex)>& recognizePage)
{
    const bool word = request.format == OutputFormat::docx;
    // The text model reads the file again with the same password; the caller has already found that it
    // opens, unlocks and may be copied.
    const PdfPageTextReader reader =
        PdfPageTextReader::fromData(InputFile::open(request.input.url).readAll(), request.options.password.toUtf8());
    ExtractedText text(word);
    const QString separator = word ? QStringLiteral("\f") : QStringLiteral("\n\n");
    for (std::size_t position = 0; position < pages.size(); ++position) {
        checkPdfPageCancellation();
        const int index = int(pages[position]);
        const std::optional<PdfPageText> page = reader.pageText(index);
        if (!page)
            refuse(u"A selected PDF page could not be read.");
        // Placed before each page but the first, so three pages get two separators. A blank page
        // either gains recognised text or throws, so no separator is left without a page after it.
        if (position > 0)
            text.append(separator, ExtractedText::helvetica());
        if (!isBlank(page->text)) {
            text.appendPage(*page);
            continue;
        }
        // Messages count pages from 1, so index 0 is reported as page 1.
        const QString number = QString::number(index + 1);
        if (!request.options.recognizeText)
            throw ConversionError(QStringLiteral("PDF page ") + number
                                  + QStringLiteral(" has no extractable text. Enable Recognize scanned text, or "
                                                   "choose Word with Preserve page appearance."));
        const QString recognized = recognizePage(index);
        if (isBlank(recognized))
            throw ConversionError(QStringLiteral("No readable text was recognized on PDF page ") + number
                                  + QStringLiteral(". Use page-appearance Word output to preserve its image."));
        text.append(recognized, ExtractedText::helvetica());
    }
    // Plain output ends here, before document() is touched; paperSize plays no part in it.
    if (!word)
        return text.plain().toUtf8();

    DocumentAttributes attributes;
    attributes.documentType = DocumentType::officeOpenXML;
    attributes.paperSize = paperSize;
    return DOCXPackage::writeDocument(text.document(), attributes, OutputFormat::docx);
}

// Called once per page, so a stop requested through either the task or the thread's interruption
// flag takes effect between pages.
void checkPdfPageCancellation()
{
    checkCancellation();
    if (QThread::currentThread()->isInterruptionRequested())
        throw CancellationError();
}

} // namespace sorvane::DocumentConverter
