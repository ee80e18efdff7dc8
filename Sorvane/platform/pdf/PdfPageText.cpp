#include "platform/pdf/PdfPageText.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/fonts/FontFace.h"

// The library is built with the word-list interface; its layout must match.
#ifndef TEXTOUT_WORD_LIST
#define TEXTOUT_WORD_LIST 1
#endif
#include <poppler/Error.h>
#include <poppler/ErrorCodes.h>
#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>
#include <poppler-qt6.h>

#include <QHash>
#include <QStringView>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace sorvane {

namespace {

void ignorePopplerError(ErrorCategory, Goffset, const char*) {}

// A valid one-page PDF with nothing on it.
QByteArray blankDocument()
{
    const QByteArray objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"};
    QByteArray file = "%PDF-1.4\n";
    QByteArray table = "xref\n0 4\n0000000000 65535 f \n";
    // The file size before each object is added is that object's offset; the header is 9 bytes
    // long, so the first entry starts with 0000000009. Ten digits and the ten bytes after them
    // make the 20 bytes that an xref entry must have.
    for (int i = 0; i < 3; ++i) {
        table += QByteArray::number(file.size()).rightJustified(10, '0') + " 00000 n \n";
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const QByteArray start = QByteArray::number(file.size());
    return file + table + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
}

// poppler's global parameters belong to poppler-qt6, which makes them for its first open document and drops
// them with its last, replacing any made before. A document of its own, held for the life of the process,
// keeps them from being dropped or replaced while our text layout uses them on another thread.
void ensureGlobalParameters()
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    static const std::unique_ptr<Poppler::Document> keeper = Poppler::Document::loadFromData(blankDocument());
    // Covers a keeper that failed to load and so left no parameters behind.
    if (!globalParams)
        globalParams = std::make_unique<GlobalParams>();
    // poppler reports every flaw of a damaged file on its own; the user learns of a refusal from us instead.
    static const bool silenced = (setErrorCallback(ignorePopplerError), true);
    (void)silenced;
}

bool cancelled(void*)
{
    return isCancelled();
}

// The text layout, which also notes every font the page sets, so that the fonts of the text can be traced
// back to their PDF font objects.
class FontNotingTextOutput final : public TextOutputDev {
public:
    // Without a file name the layout stays in memory for takeText; the other arguments choose
    // reading order over physical layout, fixed pitch or raw content order.
    FontNotingTextOutput() : TextOutputDev(nullptr, false, 0, false, false) {}

    void updateFont(GfxState* state) override
    {
        TextOutputDev::updateFont(state);
        const std::shared_ptr<GfxFont>& font = state->getFont();
        // Each font is noted once, however often it is set. The shared pointer in m_fonts keeps
        // the font alive, so an address in m_seen cannot be reused by another font. Fonts without
        // a name are filed under the empty string.
        if (font && m_seen.insert(font.get()).second)
            m_fonts.emplace(font->getName().value_or(std::string()), font);
    }

    // The layout turns a TAB glyph into a word break like any space; noting where TABs were drawn (by the
    // layout's own count of string bytes) lets the gap it leaves be a TAB again.
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode code, int nBytes, const Unicode* u, int uLen) override
    {
        if (uLen == 1 && u && u[0] == 0x09)
            m_tabs.insert(m_position);
        m_position += nBytes;
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
    }
    void incCharCount(int nChars) override
    {
        // poppler reports text it passes over, such as hidden optional content, through this call.
        // Leaving it out would put m_position behind the layout's own count, and later TABs would
        // be looked for in the wrong gap.
        m_position += nChars;
        TextOutputDev::incCharCount(nChars);
    }
    // Whether a TAB was drawn at a string byte position from first up to (not including) last.
    bool hasTab(int first, int last) const
    {
        // With one-byte codes, "ab", a TAB and "c" take positions 0 to 3: the first word ends at
        // 2, the next starts at 3, and the TAB at 2 lies in that range.
        const auto tab = m_tabs.lower_bound(first);
        return tab != m_tabs.end() && *tab < last;
    }

    // The fonts the page set, by name.
    const std::multimap<std::string, std::shared_ptr<GfxFont>>& fonts() const { return m_fonts; }

private:
    long long m_position = 0;
    std::set<long long> m_tabs;
    std::set<const GfxFont*> m_seen;
    std::multimap<std::string, std::shared_ptr<GfxFont>> m_fonts;
};

// The inverse of an affine matrix in PDF order, where x' = a*x + c*y + e and y' = b*x + d*y + f.
// For the flip {1, 0, 0, -1, 0, 792} it is the same flip, so device y 92 becomes 700. A matrix
// that has no inverse gives the identity instead of a division by zero.
struct Inverse {
    double a, b, c, d, e, f;
    static Inverse of(const double* m)
    {
        const double determinant = m[0] * m[3] - m[1] * m[2];
        if (determinant == 0)
            return {1, 0, 0, 1, 0, 0};
        const double ia = m[3] / determinant, ib = -m[1] / determinant, ic = -m[2] / determinant,
                     id = m[0] / determinant;
        return {ia, ib, ic, id, -(m[4] * ia + m[5] * ic), -(m[4] * ib + m[5] * id)};
    }
    PdfBox apply(double x0, double y0, double x1, double y1) const
    {
        // All four corners are mapped because a flip or quarter turn changes which of them holds
        // the minimum.
        const double xs[4] = {a * x0 + c * y0 + e, a * x1 + c * y0 + e, a * x0 + c * y1 + e, a * x1 + c * y1 + e};
        const double ys[4] = {b * x0 + d * y0 + f, b * x1 + d * y0 + f, b * x0 + d * y1 + f, b * x1 + d * y1 + f};
        return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                *std::max_element(ys, ys + 4)};
    }
};

// The text layout of a page, taken from the output device, is counted by references; its owner drops the
// reference it holds however the reading of the page ends, cancellation included.
struct TextPageRelease {
    void operator()(TextPage* page) const noexcept { page->decRefCnt(); }
};
using TextPageOwner = std::unique_ptr<TextPage, TextPageRelease>;

// poppler keeps colour components in 16.16 fixed point, cut toward zero from the value the content states:
// 0.7 arrives as 0.69999695, one step low once scaled to 8 bits and rounded (B2 where the content said B3).
// The shortest decimal that falls within the same fixed-point step is the value the content wrote.
double statedComponent(double component)
{
    constexpr std::int64_t one = 65536;
    const double scaled = component * one;
    if (!(scaled >= 0 && scaled <= one) || scaled != std::floor(scaled))
        return component;
    const auto step = static_cast<std::int64_t>(scaled);
    std::int64_t power = 1;
    for (int digits = 0; digits <= 5; ++digits, power *= 10) {
        // The least multiple of 1 / power at or above step / one, and whether it is still below the next step.
        const std::int64_t multiple = (step * power + one - 1) / one;
        if (multiple * one < (step + 1) * power)
            return static_cast<double>(multiple) / static_cast<double>(power);
    }
    return component;
}

bool isRightToLeft(char32_t scalar)
{
    const UCharDirection direction = u_charDirection(static_cast<UChar32>(scalar));
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

// The text layout gives a line's characters in the order they stand on the page, left to right, where
// right-to-left text reads the other way. The bidirectional algorithm run backwards (ICU's inverse
// reordering) puts the line from start on into reading order, its paragraph direction that of its first
// strong character; each character keeps its attributes.
void putIntoReadingOrder(PdfPageText& page, qsizetype start)
{
    const qsizetype length = page.text.size() - start;
    const QStringView line = QStringView(page.text).sliced(start);
    if (length < 2 || std::none_of(line.begin(), line.end(), [](QChar unit) { return isRightToLeft(unit.unicode()); }))
        return;
    const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    if (!bidi)
        throw std::bad_alloc();
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.utf16()), static_cast<int32_t>(length),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
    std::vector<int32_t> order(static_cast<size_t>(length));
    ubidi_getVisualMap(bidi.get(), order.data(), &status);
    if (U_FAILURE(status))
        return;
    QString text(length, Qt::Uninitialized);
    std::vector<PdfTextCharacter> characters(static_cast<size_t>(length));
    for (qsizetype i = 0; i < length; ++i) {
        const int32_t from = order[static_cast<size_t>(i)];
        if (from < 0 || from >= length)
            return;
        text[i] = line[from];
        characters[static_cast<size_t>(i)] = page.characters[static_cast<size_t>(start + from)];
    }
    // A character outside the Basic Multilingual Plane in a reversed run comes out as its two units the
    // wrong way round.
    for (qsizetype i = 0; i + 1 < length; ++i)
        if (text[i].isLowSurrogate() && text[i + 1].isHighSurrogate()) {
            std::swap(text[i], text[i + 1]);
            ++i;
        }
    page.text.replace(start, length, text);
    std::copy(characters.begin(), characters.end(), page.characters.begin() + start);
}

// What poppler takes for a font's ascent and descent, in ems, when its descriptor gives none.
constexpr double standInAscent = 0.95;
constexpr double standInDescent = -0.35;

struct FontKey {
    const TextFontInfo* info;
    double size;
    bool operator<(const FontKey& other) const
    {
        // std::less orders unrelated pointers consistently, which a plain < does not promise and
        // std::map needs.
        return info != other.info ? std::less<const TextFontInfo*>()(info, other.info) : size < other.size;
    }
};

} // namespace

std::optional<PdfBox> PdfPageText::bounds(qsizetype location, qsizetype length) const
{
    std::optional<PdfBox> result;
    // The range is cut to the text: location -2 with length 5 covers units 0 to 2. Units without a
    // box, such as line ends, are skipped, and a range with no boxes gives nothing.
    const qsizetype end = std::min<qsizetype>(location + length, static_cast<qsizetype>(characters.size()));
    for (qsizetype i = std::max<qsizetype>(location, 0); i < end; ++i) {
        const std::optional<PdfBox>& box = characters[static_cast<size_t>(i)].box;
        if (!box)
            continue;
        if (!result)
            result = *box;
        else
            result = PdfBox{std::min(result->minX, box->minX), std::min(result->minY, box->minY),
                            std::max(result->maxX, box->maxX), std::max(result->maxY, box->maxY)};
    }
    return result;
}

struct PdfPageTextReader::Impl {
    QByteArray data;
    std::unique_ptr<PDFDoc> document;
    // The embedded programs of the fonts read so far, by their objects: pages share their fonts, and a whole
    // font program copied out of the file again for every page cost more than laying out the page's text.
    std::map<std::pair<int, int>, std::shared_ptr<const QByteArray>> fontPrograms;
};

PdfPageTextReader::PdfPageTextReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PdfPageTextReader::~PdfPageTextReader() = default;
PdfPageTextReader::PdfPageTextReader(PdfPageTextReader&&) noexcept = default;
PdfPageTextReader& PdfPageTextReader::operator=(PdfPageTextReader&&) noexcept = default;

PdfPageTextReader PdfPageTextReader::fromData(const QByteArray& data, const QByteArray& password)
{
    ensureGlobalParameters();
    auto impl = std::make_unique<Impl>();
    impl->data = data;
    std::optional<GooString> secret;
    if (!password.isEmpty())
        secret.emplace(password.constData(), static_cast<size_t>(password.size()));
    // The document takes the stream once it is made; until then the stream has an owner of its own, so that a
    // failure to allocate the document does not lose it.
    auto stream = std::make_unique<MemStream>(impl->data.constData(), 0, impl->data.size(), Object(objNull));
    impl->document.reset(new PDFDoc(stream.get(), secret, secret));
    stream.release();
    if (!impl->document->isOk()) {
        if (impl->document->getErrorCode() == errEncrypted)
            throw ConversionError(QStringLiteral("Enter the correct password to unlock this PDF."));
        throw ConversionError(QStringLiteral("The PDF could not be read."));
    }
    return PdfPageTextReader(std::move(impl));
}

int PdfPageTextReader::pageCount() const
{
    return m_impl->document->getNumPages();
}

std::optional<PdfPageText> PdfPageTextReader::pageText(int index) const
{
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    PDFDoc& document = *m_impl->document;
    Page* page = document.getPage(index + 1);
    if (!page)
        return std::nullopt;
    FontNotingTextOutput output;
    if (!output.isOk())
        return std::nullopt;
    document.displayPage(&output, index + 1, 72, 72, 0, false, true, false, cancelled, nullptr);
    checkCancellation();

    // The device space of the layout is the crop box turned by the page's rotation with y downward; map it
    // back to default user space.
    const PDFRectangle* crop = page->getCropBox();
    const GfxState deviceState(72, 72, crop, page->getRotate(), true);
    const Inverse toUser = Inverse::of(deviceState.getCTM());
    const PdfBox cropBox{std::min(crop->x1, crop->x2), std::min(crop->y1, crop->y2), std::max(crop->x1, crop->x2),
                         std::max(crop->y1, crop->y2)};

    PdfPageText result;
    std::map<FontKey, int> fontIndices;
    QHash<const TextFontInfo*, std::shared_ptr<GfxFont>> pdfFonts;
    std::map<const GfxFont*, std::shared_ptr<const QByteArray>> programs;
    // A font that is an object of the file is read once per reader; one that is not (num < 0), once per page.
    const auto programOf = [&](GfxFont& pdfFont) {
        const Ref id = *pdfFont.getID();
        std::shared_ptr<const QByteArray>* known = nullptr;
        if (id.num >= 0) {
            known = &m_impl->fontPrograms[std::pair(id.num, id.gen)];
        } else {
            known = &programs[&pdfFont];
        }
        if (!*known) {
            if (const std::optional<std::vector<unsigned char>> file = pdfFont.readEmbFontFile(document.getXRef()))
                *known = std::make_shared<const QByteArray>(reinterpret_cast<const char*>(file->data()),
                                                            static_cast<qsizetype>(file->size()));
        }
        return *known;
    };

    const auto pdfFontOf = [&](const TextFontInfo* info) -> std::shared_ptr<GfxFont> {
        if (const auto found = pdfFonts.constFind(info); found != pdfFonts.constEnd())
            return found.value();
        std::shared_ptr<GfxFont> match;
        // Only fonts of the same name can be the one; a page with many fonts is not searched through whole.
        const std::string name = info->getFontName() ? info->getFontName()->toStr() : std::string();
        const auto [first, last] = output.fonts().equal_range(name);
        for (auto candidate = first; candidate != last; ++candidate)
            if (info->matches(candidate->second->getID())) {
                match = candidate->second;
                break;
            }
        pdfFonts.insert(info, match);
        return match;
    };

    const auto fontIndex = [&](const TextFontInfo* info, double size) -> int {
        const FontKey key{info, size};
        if (const auto found = fontIndices.find(key); found != fontIndices.end())
            return found->second;
        PdfTextFont font;
        font.pointSize = size;
        font.ascender = info->getAscent() * size;
        font.descender = info->getDescent() * size;
        if (info->getFontName())
            font.postScriptName = QString::fromUtf8(info->getFontName()->c_str());
        font.bold = info->isBold();
        font.italic = info->isItalic();
        std::optional<FontFace> face;
        if (const std::shared_ptr<GfxFont> pdfFont = pdfFontOf(info)) {
            if (const std::optional<std::string>& name = pdfFont->getName())
                font.postScriptName = QString::fromStdString(*name);
            font.isType3 = pdfFont->getType() == fontType3;
            const double* box = pdfFont->getFontBBox();
            font.boundingBox = {box[0] * size, box[1] * size, box[2] * size, box[3] * size};
            font.program = programOf(*pdfFont);
            if ((face = FontFace::fromProgram(font.program)) && !face->familyName().isEmpty())
                font.familyName = face->familyName();
            else if (pdfFont->getFamily() && !pdfFont->getFamily()->toStr().empty())
                font.familyName = QString::fromStdString(pdfFont->getFamily()->toStr());
        }
        if (!face)
            face = FontFace::installed(FontFace::withoutSubsetTag(font.postScriptName));
        // An unembedded standard font (Helvetica-Bold) takes its traits and line gap from the installed face that
        // stands in for it, since nothing else tells them; its family stays the name the PDF gives it.
        if (!face && !font.program)
            face = FontFace::metricCompatible(font.postScriptName);
        if (face) {
            if (!font.familyName)
                if (const std::optional<FontFace> installed = FontFace::installed(FontFace::withoutSubsetTag(font.postScriptName)))
                    font.familyName = installed->familyName();
            font.leading = face->lineGap() * size;
            // A writer may leave the descriptor's ascent and descent at 0, as an office suite's subset fonts
            // do, and poppler then stands 0.95 and -0.35 of the em in for them: lines taller than the spacing
            // the text was set with, so that every line of such a page seemed to overlap the next. The face's
            // own ascender and descender are what the writer set the text with.
            if (info->getAscent() == standInAscent && info->getDescent() == standInDescent) {
                font.ascender = face->ascender() * size;
                font.descender = face->descender() * size;
            }
            // The traits of a font are its face's: writers often leave the descriptor's bold flag unset (an
            // office suite's bold subset says so only in the font program), and the descriptor may be missing.
            font.bold = font.bold || face->isBold();
            font.italic = font.italic || face->isItalic();
        }
        const int created = static_cast<int>(result.fonts.size());
        result.fonts.push_back(std::move(font));
        fontIndices.emplace(key, created);
        return created;
    };

    const auto append = [&](const QString& units, int font, PdfTextColor color, std::optional<PdfBox> box) {
        for (const QChar unit : units) {
            result.text.append(unit);
            result.characters.push_back({font, color, box});
        }
    };
    const auto inCrop = [&](const PdfBox& box) {
        const double x = (box.minX + box.maxX) / 2, y = (box.minY + box.maxY) / 2;
        return x >= cropBox.minX && x <= cropBox.maxX && y >= cropBox.minY && y <= cropBox.maxY;
    };
    // The device rectangle of the stretch between two edges of a word, across the word's height.
    const auto stretch = [&](const TextWord* word, double from, double to) {
        double xMin, yMin, xMax, yMax;
        word->getBBox(&xMin, &yMin, &xMax, &yMax);
        if (word->getRotation() % 2 == 0)
            return toUser.apply(std::min(from, to), yMin, std::max(from, to), yMax);
        return toUser.apply(xMin, std::min(from, to), xMax, std::max(from, to));
    };

    const TextPageOwner textPage(output.takeText());
    for (const TextFlow* flow = textPage->getFlows(); flow; flow = flow->getNext()) {
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
                checkCancellation();
                const qsizetype lineStart = result.text.size();
                for (const TextWord* word = line->getWords(); word; word = word->getNext()) {
                    double r, g, b;
                    word->getColor(&r, &g, &b);
                    const PdfTextColor color{statedComponent(r), statedComponent(g), statedComponent(b)};
                    int lastFont = -1;
                    for (int i = 0; i < word->getLength(); ++i) {
                        const PdfBox box = stretch(word, word->getEdge(i), word->getEdge(i + 1));
                        if (!inCrop(box))
                            continue;
                        lastFont = fontIndex(word->getFontInfo(i), word->getFontSize());
                        const Unicode code = *word->getChar(i);
                        char32_t scalar = code;
                        append(QString::fromUcs4(&scalar, 1), lastFont, color, box);
                    }
                    const TextWord* next = word->getNext();
                    if (next && word->hasSpaceAfter() && lastFont >= 0) {
                        const PdfBox gap = stretch(word, word->getEdge(word->getLength()), next->getEdge(0));
                        const bool tab = output.hasTab(word->getCharPos() + word->getCharLen(), next->getCharPos());
                        append(tab ? QStringLiteral("\t") : QStringLiteral(" "), lastFont, color, gap);
                    }
                }
                putIntoReadingOrder(result, lineStart);
                if (result.text.size() > lineStart)
                    result.lines.push_back({PdfTextRange{lineStart, result.text.size() - lineStart}});
                append(QStringLiteral("\n"), -1, {}, std::nullopt);
            }
        }
    }
    return result;
}

} // namespace sorvane
