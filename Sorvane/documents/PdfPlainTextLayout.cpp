#include "documents/PdfPlainTextLayout.h"

#include "documents/PdfDrawing.h"
#include "documents/PdfPageWriter.h"
#include "documents/PdfPagination.h"
#include "documents/PdfPointDevice.h"
#include "platform/fonts/FontProgram.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <unordered_map>
#include <vector>

namespace sorvane::PdfPlainTextLayout {
namespace {

// Qt's text layout puts tab stops every 80 device-independent pixels, 60 points.
constexpr std::int32_t tabDistance = 60 * 64;
// Distinct words kept shaped at a time; a text of ever new words starts the cache over.
constexpr size_t wordCacheLimit = 200000;
// Words longer than this many UTF-16 units are shaped and placed in pieces of this length.
constexpr qsizetype longWordPiece = 1024;

// A word (a run of characters without spaces) shaped once: its glyphs with their advances in 1/64 point, and
// where a line may break inside it.
struct ShapedWord {
    std::vector<FontProgram::ShapedGlyph> glyphs;
    std::int32_t width = 0;
    // Glyph indexes before which a line may break (by the word's own characters, a hyphen say).
    std::vector<std::uint32_t> breaks;
    // Whether the font holds every character, and no character needs more than one font or a right-to-left
    // layout: only then does the word go the fast way.
    bool simple = true;
};

struct LineMetrics {
    double ascent = 0;
    double height = 0; // what the line needs below its top
    double pitch = 0; // the distance to the next line of the same paragraph
};

class Layout {
public:
    Layout(PdfPageWriter& writer, const QRectF& area)
        : m_writer(writer)
        , m_pagination(writer, area)
        , m_width(static_cast<std::int32_t>(std::llround(area.width() * 64)))
    {
        m_words.reserve(4096);
        QFont font(QStringLiteral("Helvetica"));
        font.setPointSizeF(12);
        m_font = QFont(font, &m_device);
        m_raw = QRawFont::fromFont(m_font);
        m_pdfFont = m_writer.fonts().fontFor(m_raw);
        // The line metrics Qt's layout gives this font: its lines are as tall as ascent and descent with the
        // leading when positive, and follow each other at the whole-point ceiling of all three.
        QTextLayout sample(QStringLiteral("x"), m_font, &m_device);
        sample.beginLayout();
        QTextLine line = sample.createLine();
        line.setLeadingIncluded(true);
        line.setLineWidth(1000);
        sample.endLayout();
        m_metrics.ascent = line.ascent();
        m_metrics.height = line.height();
        m_metrics.pitch = std::ceil(line.ascent() + line.descent() + line.leading());
        if (m_pdfFont)
            m_space = shapeWord(QStringLiteral(" ")).width;
    }

    void run(QStringView text)
    {
        qsizetype start = 0;
        const qsizetype size = text.size();
        while (start <= size) {
            qsizetype end = start;
            while (end < size && text[end] != u'\n' && text[end] != u'\r' && text[end] != u'\f')
                ++end;
            // A final line end or form feed opens no further paragraph.
            if (start == size && start > 0)
                break;
            paragraph(text.sliced(start, end - start));
            if (end == size)
                break;
            if (text[end] == u'\f')
                m_pagination.breakPage();
            start = end + 1;
            if (text[end] == u'\r' && start < size && text[start] == u'\n')
                ++start;
        }
        m_pagination.finish();
    }

private:
    const ShapedWord& word(QStringView text)
    {
        // The key looks at the text in place; only a new word is copied.
        const QString key = QString::fromRawData(text.data(), text.size());
        if (const auto found = m_words.find(key); found != m_words.end())
            return found->second;
        if (m_words.size() >= wordCacheLimit)
            m_words.clear();
        return m_words.emplace(QString(text.data(), text.size()), shapeWord(text)).first->second;
    }

    // Whether the font holds every character of the word and none of them needs a right-to-left or complex
    // layout.
    bool isSimpleWord(QStringView text) const
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t character = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                character = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            if (character >= 0x0590 || !m_pdfFont->program.nominalGlyph(character))
                return false;
        }
        return true;
    }

    // Whether the line-breaking rules may allow a break inside the word: not for letters, digits and the
    // punctuation that stays with its neighbours (full stops, commas, colons, semicolons, quotation marks and
    // brackets), which make most words; the rules are asked about every other word.
    static bool mayBreakInside(QStringView text)
    {
        for (const QChar character : text) {
            const char16_t unit = character.unicode();
            const bool staysTogether = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
                                       || (unit >= u'0' && unit <= u'9')
                                       || QStringView(u".,:;'\"()[]").contains(character);
            if (!staysTogether)
                return true;
        }
        return false;
    }

    ShapedWord shapeWord(QStringView text)
    {
        ShapedWord shaped;
        shaped.simple = isSimpleWord(text);
        if (!shaped.simple)
            return shaped;
        m_pdfFont->program.shape(text, 12, shaped.glyphs);
        for (const FontProgram::ShapedGlyph& glyph : shaped.glyphs)
            shaped.width += glyph.advance;
        if (text.size() > 1 && mayBreakInside(text)) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.data(), text.size());
            std::vector<qsizetype> opportunities;
            while (finder.toNextBoundary() > 0)
                if (finder.position() < text.size())
                    opportunities.push_back(finder.position());
            size_t next = 0;
            for (std::uint32_t index = 1; index < shaped.glyphs.size() && next < opportunities.size(); ++index) {
                const qsizetype cluster = shaped.glyphs[index].cluster;
                while (next < opportunities.size() && opportunities[next] < cluster)
                    ++next;
                if (next < opportunities.size() && opportunities[next] == cluster
                    && shaped.glyphs[index - 1].cluster != shaped.glyphs[index].cluster)
                    shaped.breaks.push_back(index);
            }
        }
        return shaped;
    }

    // One paragraph, wrapped word by word the way Qt's layout wraps: a word goes onto the line when it ends
    // within the width (spaces after the last word hang beyond it); a word wider than a whole line is broken
    // where the line ends.
    void paragraph(QStringView text)
    {
        if (!m_pdfFont || !isSimple(text)) {
            complexParagraph(text);
            return;
        }
        m_line.clear();
        m_lineX = 0;
        m_lineHasWord = false;
        qsizetype at = 0;
        const qsizetype size = text.size();
        std::int32_t pendingSpace = 0; // spaces after the last word, which count only when another word follows
        while (at < size) {
            if (text[at] == u' ' || text[at] == u'\t') {
                std::int32_t x = m_lineX + pendingSpace;
                if (text[at] == u' ') {
                    x += m_space;
                } else {
                    x = (x / tabDistance + 1) * tabDistance;
                }
                pendingSpace = x - m_lineX;
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < size && text[end] != u' ' && text[end] != u'\t')
                ++end;
            if (end - at <= longWordPiece) {
                placeWord(word(text.sliced(at, end - at)), pendingSpace);
            } else {
                // A very long word is shaped and placed piece by piece, and not kept: it breaks where lines
                // end anyway, and shaping it whole would hold its glyphs all at once.
                for (qsizetype piece = at; piece < end; piece += longWordPiece) {
                    placeWord(shapeWord(text.sliced(piece, std::min(longWordPiece, end - piece))), pendingSpace,
                        piece > at ? Piece::continuesWord : Piece::beginsWord);
                    pendingSpace = 0;
                }
            }
            pendingSpace = 0;
            at = end;
        }
        emitLine();
        endParagraph();
    }

    bool isSimple(QStringView text)
    {
        qsizetype at = 0;
        while (at < text.size()) {
            if (text[at] == u' ' || text[at] == u'\t') {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < text.size() && text[end] != u' ' && text[end] != u'\t')
                ++end;
            if (end - at > longWordPiece) {
                for (qsizetype piece = at; piece < end; piece += longWordPiece)
                    if (!isSimpleWord(text.sliced(piece, std::min(longWordPiece, end - piece))))
                        return false;
            } else if (!word(text.sliced(at, end - at)).simple) {
                return false;
            }
            at = end;
        }
        return true;
    }

    // Places the word's pieces (split where a line may break inside it) one after the other: a piece goes
    // onto the line when it ends within the width; otherwise it begins the next line, and a piece wider than a
    // whole line is broken where the line ends, after at least one glyph cluster.
    // A piece of a very long word goes on where the one before it stopped, filling the line.
    enum class Piece { beginsWord, continuesWord };
    void placeWord(const ShapedWord& shaped, std::int32_t spaceBefore, Piece piece = Piece::beginsWord)
    {
        const auto count = static_cast<std::uint32_t>(shaped.glyphs.size());
        std::uint32_t from = 0;
        size_t nextBreak = 0;
        // The piece in hand ends at pieceEnd; width is what of it is not placed yet.
        std::uint32_t pieceEnd = 0;
        std::int32_t width = 0;
        while (from < count) {
            while (nextBreak < shaped.breaks.size() && shaped.breaks[nextBreak] <= from)
                ++nextBreak;
            const std::uint32_t to = nextBreak < shaped.breaks.size() ? shaped.breaks[nextBreak] : count;
            if (to != pieceEnd) {
                pieceEnd = to;
                width = 0;
                for (std::uint32_t i = from; i < to; ++i)
                    width += shaped.glyphs[i].advance;
            }
            if (m_lineHasWord && piece == Piece::beginsWord && m_lineX + spaceBefore + width > m_width) {
                emitLine();
                spaceBefore = 0;
            }
            if (m_lineX + spaceBefore + width <= m_width) {
                appendGlyphs(shaped, from, to, m_lineX + spaceBefore);
                from = to;
                spaceBefore = 0;
                continue;
            }
            std::uint32_t end = from;
            const std::int32_t start = m_lineX + spaceBefore;
            std::int32_t x = start;
            while (end < to) {
                std::uint32_t clusterEnd = end + 1;
                std::int32_t clusterWidth = shaped.glyphs[end].advance;
                while (clusterEnd < to && shaped.glyphs[clusterEnd].cluster == shaped.glyphs[end].cluster)
                    clusterWidth += shaped.glyphs[clusterEnd++].advance;
                // A line holds at least one cluster.
                if ((end > from || m_lineHasWord) && x + clusterWidth > m_width)
                    break;
                x += clusterWidth;
                end = clusterEnd;
            }
            if (end == from) {
                emitLine();
                spaceBefore = 0;
                continue;
            }
            appendGlyphs(shaped, from, end, start);
            width -= x - start;
            spaceBefore = 0;
            piece = Piece::beginsWord;
            from = end;
            if (from < count)
                emitLine();
        }
    }

    void appendGlyphs(const ShapedWord& shaped, std::uint32_t from, std::uint32_t to, std::int32_t x)
    {
        for (std::uint32_t i = from; i < to; ++i) {
            const FontProgram::ShapedGlyph& glyph = shaped.glyphs[i];
            m_line.push_back({glyph.glyph, (x + glyph.offsetX) / 64.0});
            x += glyph.advance;
        }
        m_lineX = x;
        m_lineHasWord = true;
    }

    void emitLine()
    {
        const double top = m_pagination.place(m_metrics.height);
        if (!m_line.empty()) {
            const double left = m_pagination.area().left();
            for (PdfPageWriter::Glyph& glyph : m_line)
                glyph.x += left;
            m_writer.drawGlyphs(*m_pdfFont, 12, top + m_metrics.ascent, m_line, Qt::black);
        }
        m_lastLineTop = m_pagination.y();
        m_pagination.advance(m_metrics.pitch);
        m_line.clear();
        m_lineX = 0;
        m_lineHasWord = false;
    }

    // A paragraph ends no higher than its last line's bottom.
    void endParagraph() { m_pagination.advanceTo(m_lastLineTop + m_metrics.height); }

    // A paragraph the fast way cannot lay out (characters of other fonts, right-to-left text): Qt's layout
    // breaks and shapes it, with its font fallback and bidirectional ordering.
    void complexParagraph(QStringView text)
    {
        QTextLayout layout(text.toString(), m_font, &m_device);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(m_pagination.area().width());
            const double height = line.height();
            const double top = m_pagination.place(height);
            line.setPosition(QPointF(0, 0));
            for (const QGlyphRun& run : line.glyphRuns()) {
                PdfFontSet::Font* font = m_writer.fonts().fontFor(run.rawFont());
                if (!font) {
                    m_writer.fillPath(glyphOutlines(run, QPointF(m_pagination.area().left(), top)), Qt::black);
                    continue;
                }
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                std::vector<PdfPageWriter::Glyph> glyphs;
                double baseline = 0;
                for (qsizetype i = 0; i < indexes.size(); ++i) {
                    glyphs.push_back({font->program.glyphOf(indexes[i]), m_pagination.area().left() + positions[i].x()});
                    baseline = positions[i].y();
                }
                m_writer.drawGlyphs(*font, run.rawFont().pixelSize(), top + baseline, glyphs, Qt::black);
            }
            m_lastLineTop = m_pagination.y();
            m_pagination.advance(std::ceil(line.ascent() + line.descent() + line.leading()));
            m_metricsHeight = height;
        }
        layout.endLayout();
        if (layout.lineCount() > 0)
            m_pagination.advanceTo(m_lastLineTop + m_metricsHeight);
    }

    PdfPageWriter& m_writer;
    PdfPagination m_pagination;
    PdfPointDevice m_device;
    QFont m_font;
    QRawFont m_raw;
    PdfFontSet::Font* m_pdfFont = nullptr;
    LineMetrics m_metrics;
    std::int32_t m_width;
    std::int32_t m_space = 0;
    struct WordHash {
        size_t operator()(const QString& text) const noexcept { return qHash(text); }
    };
    std::unordered_map<QString, ShapedWord, WordHash> m_words;
    std::vector<PdfPageWriter::Glyph> m_line;
    std::int32_t m_lineX = 0;
    bool m_lineHasWord = false;
    double m_lastLineTop = 0;
    double m_metricsHeight = 0;
};

} // namespace

QByteArray write(QStringView text, QSizeF paper, const QRectF& area)
{
    PdfPageWriter writer(paper);
    Layout(writer, area).run(text);
    return writer.finish();
}

} // namespace sorvane::PdfPlainTextLayout
