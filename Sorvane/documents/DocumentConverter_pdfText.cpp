// The text path of PDF conversion: every selected page's own text with its character attributes, or the
// text recognised on its picture when it has none, joined by the separator of the output format.

#include "documents/DocumentConverter.h"

#include "documents/DocumentConverterFiles.h"
#include "documents/DocumentConverterSteps.h"
#include "documents/DOCXPackageRichText.h"
#include "platform/BoundedPool.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/pdf/PdfPageText.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/CharacterFormat.h"

#include <QColor>
#include <QTextCursor>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace sorvane::DocumentConverter {
namespace {

[[noreturn]] void refuse(const char16_t* sentence)
{
    throw ConversionError(QString::fromUtf16(sentence));
}

QTextCharFormat helvetica()
{
    QTextCharFormat format;
    CharacterFormat::setFamily(format, QStringLiteral("Helvetica"));
    format.setFontPointSize(12);
    return format;
}

QTextCharFormat formatOf(const PdfPageText& page, const PdfTextCharacter& character)
{
    const PdfTextFont& font = page.fonts[size_t(character.font)];
    QTextCharFormat format;
    QString postScriptName = font.postScriptName;
    // A subset tag ("ABCDEF+") is the writer's bookkeeping, not part of the font's name.
    if (postScriptName.size() > 7 && postScriptName[6] == u'+')
        postScriptName.remove(0, 7);
    CharacterFormat::setFamily(format, font.familyName.value_or(postScriptName));
    CharacterFormat::setPostScriptName(format, postScriptName);
    if (font.pointSize > 0 && std::isfinite(font.pointSize))
        format.setFontPointSize(font.pointSize);
    if (font.bold)
        format.setFontWeight(QFont::Bold);
    if (font.italic)
        format.setFontItalic(true);
    const auto channel = [](double value) { return std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0); };
    const PdfTextColor& colour = character.color;
    if (colour != PdfTextColor{})
        format.setForeground(QColor::fromRgbF(float(channel(colour.red)), float(channel(colour.green)),
                                              float(channel(colour.blue))));
    return format;
}

struct TextRun {
    QString text;
    QTextCharFormat format;
};

// What one page gives the output, taken from its text model so that the model (its character boxes and font
// programs) goes as soon as the page is read: its plain text, its runs of one font and one colour for Word,
// or the refusal of the page. Recognition is asked for only once the page's turn comes.
struct PageContent {
    QString plain;
    std::vector<TextRun> runs;
    bool needsRecognition = false;
    std::exception_ptr error;
};

// A page holding only spaces and line breaks counts as having no text, and so goes to recognition.
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The page's text in runs of one font and one colour; the line breaks between lines carry the format of the
// text before them.
std::vector<TextRun> runsOf(const PdfPageText& page)
{
    std::vector<TextRun> runs;
    const qsizetype length = page.text.size();
    const bool described = qsizetype(page.characters.size()) == length;
    QTextCharFormat format = helvetica();
    qsizetype start = 0;
    const auto keyAt = [&](qsizetype index) {
        const PdfTextCharacter& character = page.characters[size_t(index)];
        return std::pair(character.font, character.color);
    };
    while (start < length) {
        qsizetype end = start + 1;
        if (described) {
            if (page.characters[size_t(start)].font >= 0)
                format = formatOf(page, page.characters[size_t(start)]);
            while (end < length && (page.characters[size_t(end)].font < 0 || keyAt(end) == keyAt(start)))
                ++end;
        } else {
            end = length;
        }
        runs.push_back({page.text.sliced(start, end - start), format});
        start = end;
    }
    return runs;
}

PageContent readPage(const PdfPageTextReader& reader, int index, bool attributed)
{
    PageContent content;
    try {
        const std::optional<PdfPageText> page = reader.pageText(index);
        if (!page)
            refuse(u"A selected PDF page could not be read.");
        if (isBlank(page->text))
            content.needsRecognition = true;
        else if (attributed)
            content.runs = runsOf(*page);
        else
            content.plain = page->text;
    } catch (...) {
        content.error = std::current_exception();
    }
    return content;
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

    void appendPage(const PageContent& page)
    {
        if (!m_cursor) {
            m_plain += page.plain;
            return;
        }
        for (const TextRun& run : page.runs)
            m_cursor->insertText(run.text, run.format);
    }

    const QString& plain() const { return m_plain; }
    // Valid only in attributed mode, since in plain mode there is no document to refer to.
    const QTextDocument& document() const { return *m_document; }

private:
    QString m_plain;
    // Declared before the cursor so that it is destroyed after it.
    std::unique_ptr<QTextDocument> m_document;
    std::optional<QTextCursor> m_cursor;
};


} // namespace

QByteArray extractPdfText(const ConversionRequest& request, const std::vector<std::int64_t>& pages,
                          const QByteArray& password, const QVariant& paperSize,
                          const std::function<QString(int pageIndex)>& recognizePage)
{
    const bool word = request.format == OutputFormat::docx;
    // Pages are read on a few threads, each with a reader of its own over the same bytes (a poppler document
    // is not to be used on two threads at once); what they give is put together below in page order, where
    // every refusal, recognition and cancellation check comes in the same order as if the pages were read one
    // after the other. The text model reads the file again with the password that unlocked it; the caller
    // has already found that it opens, unlocks and may be copied.
    //
    // Recognition stays on this thread, one page at a time. Four scanned Letter pages at 200 DPI took 1.5 s
    // one after the other, with or without tesseract's OpenMP threads; four at once took 0.5 to 2.2 s with
    // them (each recognition starts a team of threads per core, and the teams fight over the cores) and 0.4 s
    // with OMP_THREAD_LIMIT=1. But libgomp reads that limit once, when the program is loaded, so it cannot be
    // set from here for the recognitions of one conversion, and pages recognised at once would keep several
    // page pictures alive (up to 320 MB each at the pixel limit) where this conversion keeps one.
    const QByteArray bytes = InputFile::open(request.input.url).readAll();
    checkPdfPageCancellation();
    const std::vector<PageContent> contents = BoundedPool::runInOrder<PageContent>(
        pages.size(), BoundedPool::workerCount(pages.size()),
        [&] { return PdfPageTextReader::fromData(bytes, password); },
        [&](std::size_t position, const PdfPageTextReader& reader, QThread* caller) {
            // The converting thread's own stop request reaches the workers only through this look.
            if (caller->isInterruptionRequested()) {
                PageContent stopped;
                stopped.error = std::make_exception_ptr(CancellationError());
                return stopped;
            }
            return readPage(reader, int(pages[position]), word);
        });

    ExtractedText text(word);
    const QString separator = word ? QStringLiteral("\f") : QStringLiteral("\n\n");
    for (std::size_t position = 0; position < pages.size(); ++position) {
        checkPdfPageCancellation();
        const int index = int(pages[position]);
        const PageContent& page = contents[position];
        if (page.error)
            std::rethrow_exception(page.error);
        if (position > 0)
            text.append(separator, helvetica());
        if (!page.needsRecognition) {
            text.appendPage(page);
            continue;
        }
        const QString number = QString::number(index + 1);
        if (!request.options.recognizeText)
            throw ConversionError(QStringLiteral("PDF page ") + number
                                  + QStringLiteral(" has no extractable text. Enable Recognize scanned text, or "
                                                   "choose Word with Preserve page appearance."));
        const QString recognized = recognizePage(index);
        if (isBlank(recognized))
            throw ConversionError(QStringLiteral("No readable text was recognized on PDF page ") + number
                                  + QStringLiteral(". Use page-appearance Word output to preserve its image."));
        text.append(recognized, helvetica());
    }
    if (!word)
        return text.plain().toUtf8();

    DocumentAttributes attributes;
    attributes.documentType = DocumentType::officeOpenXML;
    attributes.paperSize = paperSize;
    return DOCXPackage::writeDocument(text.document(), attributes, OutputFormat::docx);
}

void checkPdfPageCancellation()
{
    checkCancellation();
    if (BoundedPool::servedThread()->isInterruptionRequested())
        throw CancellationError();
}

} // namespace sorvane::DocumentConverter
