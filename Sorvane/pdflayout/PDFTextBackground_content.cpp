// Content-stream rewriting and coverage: one pass over the decoded bytes of a content stream with our own
// tokenizer, tracking just enough graphics state to know where later painting lands on the page.

#include "pdflayout/PDFTextBackground.h"

#include "pdflayout/PDFTextBackground_refusals.h"
#include "platform/Cancellation.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <span>
#include <string_view>
#include <unordered_map>

namespace sorvane {

namespace {

// The token list keeps only the recent tokens: operands are read from its end.
constexpr size_t tokenListLimit = 100;
// Trimming drops the oldest 80, so a list of 100 keeps 20 before the new word joins it. The most
// operands an operator reads here is six, for a matrix or a "c" curve, so whatever remains must
// stay well above that.
constexpr size_t tokenListTrim = 80;
// An absolute tolerance on matrix entries, for treating one as zero or two as equal. It decides
// what counts as upright in addRectangle and showText.
constexpr double matrixTolerance = 1e-4;
constexpr double spacingTolerance = 0.001;
// A stroke is centred on its path, so half its width lies on either side.
constexpr double outsetFactor = 0.5;
// A clip that leaves out less than this at the page's edges clips nothing that the graphics layer can show:
// a pixel at the highest resolution the layer is rendered at (600 DPI). Office suites write the page's own
// clip a few hundredths of a point inside its edges.
constexpr double pageClipTolerance = 72.0 / 600.0;

// Every stream starts in the invisible rendering mode, so text shown outside BT and ET paints nothing either.
constexpr std::string_view invisibleModePrefix = "3 Tr\n";
// The leading newline parts the insertion from BT, and the trailing one from whatever follows:
// "BT/F1 12 Tf" becomes "BT", "3 Tr" and "/F1 12 Tf" on lines of their own.
constexpr std::string_view invisibleModeAfterBT = "\n3 Tr\n";

constexpr const char* malformedStringMessage = "The PDF text string is malformed.";
constexpr const char* wordSpacingMessage = "Editable layout does not yet support PDF text operators with custom "
                                           "word or character spacing. Use appearance-only mode.";
constexpr const char* inlineImageMessage =
    "Editable layout does not yet support inline PDF image streams. Use appearance-only mode.";
constexpr const char* clippingMessage =
    "Editable layout does not yet support clipped PDF content. Use appearance-only mode.";
constexpr const char* spacingMessage = "Editable layout does not yet support custom PDF character spacing or "
                                       "horizontal text scaling. Use appearance-only mode.";
constexpr const char* graphicsStateMessage = "The PDF graphics state is malformed.";
constexpr const char* renderingModeMessage = "Editable layout does not yet support outlined, clipped, or invisible "
                                             "OCR text. Use appearance-only mode or editable text extraction.";
constexpr const char* textInFormMessage = "Editable layout does not yet support editable text inside PDF Form "
                                          "resources. Use appearance-only mode or editable text extraction.";
constexpr const char* rotatedTextMessage =
    "Editable layout does not yet support rotated or sheared text. Use appearance-only mode.";
// Raised when something is painted after text and its bounds are missing, are not finite or have
// no protected rectangles to be compared with. The next message is for bounds that are known and
// do meet protected text.
constexpr const char* unknownCoverageMessage =
    "This PDF paints graphics after text with unknown coverage. Editable layout is unavailable to avoid exposing "
    "covered text. Use appearance-only mode.";
constexpr const char* overTextMessage = "This PDF paints graphics over text, which can hide or redact content. "
                                        "Editable layout is unavailable to avoid exposing covered text. Use "
                                        "appearance-only mode.";
constexpr const char* drawingSequenceMessage = "The PDF text drawing sequence is unsupported.";

bool isWhitespace(unsigned char c)
{
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Whitespace counts as a delimiter too, so this one test ends both names and regular words in
// run().
bool isDelimiter(unsigned char c)
{
    switch (c) {
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return isWhitespace(c);
    }
}

// Gives -1 for a character that is no hexadecimal digit, which decodedName relies on to spot a
// malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A name's "#xx" escapes undone. A malformed escape leaves the whole name as written, the way a reader that
// cannot decode it would see it.
std::string decodedName(std::string_view written)
{
    std::string decoded;
    decoded.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '#') {
            decoded.push_back(written[i]);
            continue;
        }
        // Both digits must lie inside the name. In "/A#42" the "#" is at 2 and the size is 5, so
        // 42 is read and gives "/AB"; in "/A#4" the second digit is missing and the name returns
        // unchanged, along with any escapes already decoded.
        if (i + 2 >= written.size() || hexValue(written[i + 1]) < 0 || hexValue(written[i + 2]) < 0)
            return std::string(written);
        decoded.push_back(static_cast<char>(hexValue(written[i + 1]) * 16 + hexValue(written[i + 2])));
        i += 2;
    }
    return decoded;
}

// A number reads as the C library reads a whole word in the C locale, whatever the user's locale is.
std::optional<double> readNumber(const std::string& word)
{
    // Created once, on the first call, and kept for the life of the process, since creating a
    // locale for each number of a stream would be costly.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (word.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(word.c_str(), &end, cLocale);
    // The whole word has to be consumed, so "12abc" is no number. The C library also accepts words
    // such as "nan" and "inf", so callers must be ready for values that are not finite.
    if (end != word.c_str() + word.size())
        return std::nullopt;
    return value;
}

// Takes an optional sign followed by at least one digit, so "0.0" and a lone "-" are rejected. The
// value is a flag and not the number: "+00" gives 0, while "3" and "27" both give 1.
bool isDecimalInteger(const std::string& word, long long& value)
{
    size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        ++i;
    if (i == word.size())
        return false;
    for (size_t j = i; j < word.size(); ++j)
        if (word[j] < '0' || word[j] > '9')
            return false;
    // Only "is it zero" matters; a long run of digits is simply not zero.
    value = word.find_first_not_of("+-0") == std::string::npos ? 0 : 1;
    return true;
}

// Replaces the bytes from start up to, but not including, end, as offsets into the original data;
// equal offsets make it an insertion. The view owns nothing, so it must point at text that lasts
// until run() has built its output, as the constants above do.
struct Edit {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string_view bytes;
};

// What "q" saves and "Q" brings back. The text matrix and the current path are left out because
// PDF does not keep them in the saved graphics state. The defaults are PDF's initial line width
// and miter limit.
struct SavedState {
    AffineTransform ctm;
    double lineWidth = 1;
    double miterLimit = 10;
};

// The state of one call; nothing of it outlives the stream.
class ContentReader {
    using Token = PDFTextBackground::Token;

public:
    // Holds references only, so the writer, data and resources must outlive the reader. The text
    // count is the writer's own, which lets text shown in one stream affect the coverage checks of
    // streams rewritten later.
    ContentReader(PDFTextBackground& writer, const QByteArray& data, const std::optional<PdfObject>& resources,
                  bool isForm, std::int64_t& paintedText)
        : m_writer(writer), m_data(data), m_resources(resources), m_isForm(isForm), m_paintedText(paintedText)
    {
    }

    QByteArray run();

private:
    // What one operator does, given its word and the offset just past it.
    using Handler = void (ContentReader::*)(std::string_view word, std::int64_t wordEnd);
    static const std::unordered_map<std::string_view, Handler>& operators();

    template <size_t N>
    std::optional<std::array<double, N>> operandValues() const;
    void applyOperator(std::string_view word, std::int64_t wordEnd);
    void joinPath(const PageRect& rect) { m_pathBounds = unite(m_pathBounds, rect); }
    void joinPoints(std::span<const double> coordinates);
    std::optional<PageRect> xObjectBounds() const;
    void append(Token token, bool trim);

    void refuseWordSpacing(std::string_view, std::int64_t);
    void refuseInlineImage(std::string_view, std::int64_t);
    void setLineWidth(std::string_view, std::int64_t);
    void setMiterLimit(std::string_view, std::int64_t);
    void addPathPoint(std::string_view, std::int64_t);
    void addCurve(std::string_view word, std::int64_t);
    void addRectangle(std::string_view, std::int64_t);
    void fillPath(std::string_view, std::int64_t);
    void strokePath(std::string_view, std::int64_t);
    void paintPath(double outset);
    void endPath(std::string_view, std::int64_t);
    void paintShading(std::string_view, std::int64_t);
    void paintXObject(std::string_view, std::int64_t);
    void clip(std::string_view, std::int64_t);
    void setSpacing(std::string_view word, std::int64_t);
    void saveState(std::string_view, std::int64_t);
    void restoreState(std::string_view, std::int64_t);
    void concatenateMatrix(std::string_view, std::int64_t);
    void setTextMatrix(std::string_view, std::int64_t);
    void setFont(std::string_view, std::int64_t);
    void beginText(std::string_view, std::int64_t wordEnd);
    void setRenderingMode(std::string_view, std::int64_t);
    void showText(std::string_view, std::int64_t);

    PDFTextBackground& m_writer;
    const QByteArray& m_data;
    const std::optional<PdfObject>& m_resources;
    bool m_isForm;
    std::int64_t& m_paintedText;

    // Operands waiting for their operator, with earlier operators among them. Strings, brackets
    // and other delimiters are tokens without a word, so no number is read from them.
    std::vector<Token> m_tokens;
    std::vector<Edit> m_edits;
    AffineTransform m_ctm;
    double m_lineWidth = 1;
    double m_miterLimit = 10;
    std::vector<SavedState> m_saved;
    // The bounding box of the current path after transformation by m_ctm, empty until a point has
    // been joined. Painting or ending the path clears it together with m_pathShape.
    std::optional<PageRect> m_pathBounds;
    // What the current path is, for the one clip that clips nothing: the page's own rectangle.
    enum class PathShape { empty, rectangle, other };
    PathShape m_pathShape = PathShape::empty;
    // Holds the transformed rectangle only while m_pathShape is rectangle; otherwise it may be
    // left over from an earlier path.
    PageRect m_pathRectangle;
    // Only BT and Tm change it. The moves made by operators such as Td are not followed, because
    // they shift the origin alone and showText looks only at scale, rotation and shear.
    AffineTransform m_textMatrix;
};

// Every operator the reader acts on. Every other word (numbers, and operators such as ET, Td, TL, gs, the
// colour and marked-content operators) only joins the token list.
const std::unordered_map<std::string_view, ContentReader::Handler>& ContentReader::operators()
{
    struct Keyword {
        std::string_view word;
        Handler handler;
    };
    static const Keyword keywords[] = {
        {"\"", &ContentReader::refuseWordSpacing},
        {"BI", &ContentReader::refuseInlineImage},
        {"w", &ContentReader::setLineWidth},
        {"M", &ContentReader::setMiterLimit},
        // Path construction.
        {"m", &ContentReader::addPathPoint},
        {"l", &ContentReader::addPathPoint},
        {"c", &ContentReader::addCurve},
        {"v", &ContentReader::addCurve},
        {"y", &ContentReader::addCurve},
        {"re", &ContentReader::addRectangle},
        // Painting: stroking, then filling alone.
        {"S", &ContentReader::strokePath},
        {"s", &ContentReader::strokePath},
        {"B", &ContentReader::strokePath},
        {"B*", &ContentReader::strokePath},
        {"b", &ContentReader::strokePath},
        {"b*", &ContentReader::strokePath},
        {"f", &ContentReader::fillPath},
        {"F", &ContentReader::fillPath},
        {"f*", &ContentReader::fillPath},
        {"n", &ContentReader::endPath},
        {"sh", &ContentReader::paintShading},
        {"Do", &ContentReader::paintXObject},
        {"W", &ContentReader::clip},
        {"W*", &ContentReader::clip},
        // Text state and showing.
        {"Tc", &ContentReader::setSpacing},
        {"Tw", &ContentReader::setSpacing},
        {"Tz", &ContentReader::setSpacing},
        {"q", &ContentReader::saveState},
        {"Q", &ContentReader::restoreState},
        {"cm", &ContentReader::concatenateMatrix},
        {"Tm", &ContentReader::setTextMatrix},
        {"Tf", &ContentReader::setFont},
        {"BT", &ContentReader::beginText},
        {"Tr", &ContentReader::setRenderingMode},
        {"Tj", &ContentReader::showText},
        {"TJ", &ContentReader::showText},
        {"'", &ContentReader::showText},
    };
    // Built on first use and shared by all readers. The keys are views of string literals, so they
    // stay valid.
    static const std::unordered_map<std::string_view, Handler> table = [] {
        std::unordered_map<std::string_view, Handler> byWord;
        for (const Keyword& keyword : keywords)
            byWord.emplace(keyword.word, keyword.handler);
        return byWord;
    }();
    return table;
}

// Only regular words ask for trimming, so strings, names and delimiters can carry the list past
// its limit until the next regular word, which then removes 80 tokens.
void ContentReader::append(Token token, bool trim)
{
    if (trim && m_tokens.size() >= tokenListLimit)
        m_tokens.erase(m_tokens.begin(), m_tokens.begin() + tokenListTrim);
    m_tokens.push_back(std::move(token));
}

// Reads the last N tokens as numbers, in written order, and gives nothing if there are fewer or if
// one is no number. It must run before the operator itself joins the list: for "1 0 0 1 50 700 cm"
// the last six tokens are then exactly the matrix.
template <size_t N>
std::optional<std::array<double, N>> ContentReader::operandValues() const
{
    if (m_tokens.size() < N)
        return std::nullopt;
    std::array<double, N> values{};
    const size_t first = m_tokens.size() - N;
    for (size_t i = 0; i < N; ++i) {
        const Token& token = m_tokens[first + i];
        if (!token.word)
            return std::nullopt;
        const std::optional<double> value = readNumber(*token.word);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return values;
}

// Finds where the XObject named by the last token lands on the page. Each failure gives no bounds,
// which checkCoverage refuses once text has been painted, so an unresolved object is not taken for
// an empty one.
std::optional<PageRect> ContentReader::xObjectBounds() const
{
    if (m_tokens.empty() || !m_tokens.back().word || m_tokens.back().word->empty()
        || m_tokens.back().word->front() != '/' || !m_resources)
        return std::nullopt;
    const std::optional<PdfObject> xObjects = m_resources->dictionary("XObject");
    if (!xObjects)
        return std::nullopt;
    const std::string& word = *m_tokens.back().word;
    // The token keeps its "/", while the lookup key goes without it. Escapes were undone when the
    // token was read, so the key holds the name's real bytes.
    const std::optional<PdfObject> stream = xObjects->get(QByteArray(word.data() + 1, static_cast<qsizetype>(word.size() - 1)));
    if (!stream || stream->type() != PdfObject::Type::stream)
        return std::nullopt;
    const std::optional<PdfObject> dictionary = stream->streamDictionary();
    const std::optional<PdfObject> subtypeObject = dictionary ? dictionary->get("Subtype") : std::nullopt;
    const std::optional<QByteArray> subtype = subtypeObject ? subtypeObject->name() : std::nullopt;
    if (!subtype)
        return std::nullopt;
    // PDF draws an image into the unit square, so the current matrix alone places it: after "200 0
    // 0 100 50 600 cm" it covers x from 50 to 250 and y from 600 to 700.
    if (*subtype == "Image")
        return m_ctm.apply(PageRect{0, 0, 1, 1});
    if (*subtype != "Form")
        return std::nullopt;

    // Entries that are no number count as 0, as the reader of these arrays takes them.
    const auto numbers = [](const std::optional<PdfObject>& array, std::int64_t expected) -> std::optional<std::vector<double>> {
        // An array of the wrong length makes the bounds unknown instead of being padded or cut.
        if (!array || array->count() != expected)
            return std::nullopt;
        std::vector<double> values;
        for (std::int64_t i = 0; i < expected; ++i) {
            const std::optional<PdfObject> element = array->at(i);
            values.push_back(element ? element->number().value_or(0) : 0);
        }
        return values;
    };
    const std::optional<std::vector<double>> box = numbers(dictionary->get("BBox"), 4);
    if (!box)
        return std::nullopt;
    // BBox gives two corners, not a corner and a size: [10 20 110 70] becomes origin (10, 20),
    // width 100 and height 50.
    const PageRect rect = PageRect::fromOriginAndSize((*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
    AffineTransform matrix;
    // Matrix is optional and its absence leaves the default transformation, but one that is
    // present and malformed makes the bounds unknown.
    if (const std::optional<PdfObject> matrixObject = dictionary->get("Matrix")) {
        const std::optional<std::vector<double>> m = numbers(matrixObject, 6);
        if (!m)
            return std::nullopt;
        matrix = {(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]};
    }
    // The order matters: the form's own matrix takes the box into the space where the form is
    // used, and only then does m_ctm take it to the page.
    return matrix.then(m_ctm).apply(rect);
}

// Called before the word is appended, so handlers find their last operand at the back of m_tokens.
// The word must not be empty, which run() ensures by starting words only at a byte that is no
// delimiter.
void ContentReader::applyOperator(std::string_view word, std::int64_t wordEnd)
{
    // Most words of a stream are numbers, which no operator's word begins like.
    const char first = word.front();
    if ((first >= '0' && first <= '9') || first == '.' || first == '-' || first == '+')
        return;
    const auto& table = operators();
    if (const auto found = table.find(word); found != table.end())
        (this->*found->second)(word, wordEnd);
}

// This operator sets word and character spacing itself as it shows its string, so setSpacing would
// not get to see the values.
void ContentReader::refuseWordSpacing(std::string_view, std::int64_t)
{
    refuseGraphicsLayer(wordSpacingMessage);
}

// The image's raw bytes follow in the stream itself, and the tokenizer would read them as
// operators and strings.
void ContentReader::refuseInlineImage(std::string_view, std::int64_t)
{
    refuseGraphicsLayer(inlineImageMessage);
}

void ContentReader::setLineWidth(std::string_view, std::int64_t)
{
    if (const auto value = operandValues<1>())
        m_lineWidth = (*value)[0];
}

void ContentReader::setMiterLimit(std::string_view, std::int64_t)
{
    if (const auto value = operandValues<1>())
        m_miterLimit = (*value)[0];
}

// Points are transformed as they are added, because a later "cm" must not move those already in
// the path. Coordinates are taken in x, y pairs.
void ContentReader::joinPoints(std::span<const double> coordinates)
{
    for (size_t i = 0; i + 1 < coordinates.size(); i += 2)
        joinPath(PageRect::ofPoint(m_ctm.apply(PagePoint{coordinates[i], coordinates[i + 1]})));
}

// The shape changes even if the operands cannot be read, so a clip that follows is still judged as
// something other than a plain rectangle.
void ContentReader::addPathPoint(std::string_view, std::int64_t)
{
    m_pathShape = PathShape::other;
    if (const auto point = operandValues<2>())
        joinPoints(*point);
}

// Control points are joined along with end points. A Bézier curve stays within the hull of its
// points, so the box may be larger than the curve but does not miss part of it. "c" has three
// points, "v" and "y" two.
void ContentReader::addCurve(std::string_view word, std::int64_t)
{
    m_pathShape = PathShape::other;
    if (word == "c") {
        if (const auto values = operandValues<6>())
            joinPoints(*values);
    } else if (const auto values = operandValues<4>()) {
        joinPoints(*values);
    }
}

void ContentReader::addRectangle(std::string_view, std::int64_t)
{
    const auto v = operandValues<4>();
    const bool upright = std::abs(m_ctm.b) < matrixTolerance && std::abs(m_ctm.c) < matrixTolerance;
    // Only a single rectangle that starts the path counts as one. A second "re", or one after a
    // line, makes the path other, and so does a quarter turn, though its outline would still be a
    // rectangle; the bounds are joined all the same.
    if (!v || !upright || m_pathShape != PathShape::empty) {
        m_pathShape = PathShape::other;
        if (v)
            joinPath(m_ctm.apply(PageRect::fromOriginAndSize(v->at(0), v->at(1), v->at(2), v->at(3))));
        return;
    }
    // In an upright transformation the bounding box of the transformed rectangle is the rectangle itself.
    m_pathRectangle = m_ctm.apply(PageRect::fromOriginAndSize(v->at(0), v->at(1), v->at(2), v->at(3)));
    m_pathShape = PathShape::rectangle;
    joinPath(m_pathRectangle);
}

// Checks the painted area and then drops the path, as painting consumes it in PDF. A path with no
// bounds is passed on as unknown, not as empty.
void ContentReader::paintPath(double outset)
{
    std::optional<PageRect> painted;
    if (m_pathBounds)
        painted = m_pathBounds->outset(outset);
    m_writer.checkCoverage(painted);
    m_pathBounds.reset();
    m_pathShape = PathShape::empty;
}

void ContentReader::fillPath(std::string_view, std::int64_t)
{
    paintPath(0);
}

// A deliberately wide bound. Mitred corners can reach half the line width times the miter limit,
// and the sum of the matrix entries is at least as large as the stretch in any direction. With
// width 2, limit 10 and an identity matrix it is 0.5 * 2 * 10 * 2 = 20 points on every side.
void ContentReader::strokePath(std::string_view, std::int64_t)
{
    paintPath(outsetFactor * std::abs(m_lineWidth) * std::max(std::abs(m_miterLimit), 1.0)
              * (std::abs(m_ctm.a) + std::abs(m_ctm.b) + std::abs(m_ctm.c) + std::abs(m_ctm.d)));
}

// Nothing is painted, so coverage is not checked. The reset also lets a new rectangle count as the
// sole shape of the next path.
void ContentReader::endPath(std::string_view, std::int64_t)
{
    m_pathBounds.reset();
    m_pathShape = PathShape::empty;
}

// A shading fills the whole current clip, whose area is not tracked, so after any text it is
// refused. Before the first text it can hide none.
void ContentReader::paintShading(std::string_view, std::int64_t)
{
    if (m_paintedText > 0)
        refuseGraphicsLayer(unknownCoverageMessage);
}

void ContentReader::paintXObject(std::string_view, std::int64_t)
{
    m_writer.checkCoverage(xObjectBounds());
}

// A clip hides what the graphics layer keeps, so it is refused, but for a rectangle that holds the whole
// crop box: that clips nothing on the page, and office suites begin every page with one. A form's clip is
// refused whatever it is, since where the form lands is not known here.
void ContentReader::clip(std::string_view, std::int64_t)
{
    // Judged at "W" itself, while the path is still current; the painting or "n" operator that
    // follows clears it. With a crop box from 0 to 612 the tolerance is 0.12 points, so a left
    // edge at 0.05 is accepted and one at 0.2 is refused.
    const std::optional<PageRect>& crop = m_writer.cropBox();
    const PageRect& clip = m_pathRectangle;
    const bool holdsPage = !m_isForm && crop && m_pathShape == PathShape::rectangle && clip.isFinite()
                           && clip.minX <= crop->minX + pageClipTolerance && clip.minY <= crop->minY + pageClipTolerance
                           && clip.maxX >= crop->maxX - pageClipTolerance && clip.maxY >= crop->maxY - pageClipTolerance;
    if (!holdsPage)
        refuseGraphicsLayer(clippingMessage);
}

void ContentReader::setSpacing(std::string_view word, std::int64_t)
{
    if (const auto value = operandValues<1>()) {
        // The neutral values: horizontal scaling is a percentage, so 100 leaves text as it is,
        // while both spacings are neutral at 0.
        const double expected = word == "Tz" ? 100 : 0;
        // Written as a negation so that a value that is not a number, for which every comparison
        // is false, is refused too.
        if (!(std::abs((*value)[0] - expected) <= spacingTolerance))
            refuseGraphicsLayer(spacingMessage);
    }
}

void ContentReader::saveState(std::string_view, std::int64_t)
{
    m_saved.push_back({m_ctm, m_lineWidth, m_miterLimit});
}

void ContentReader::restoreState(std::string_view, std::int64_t)
{
    // A "Q" without its "q" would read from an empty stack, so the stream is refused.
    if (m_saved.empty())
        refuseGraphicsLayer(graphicsStateMessage);
    m_ctm = m_saved.back().ctm;
    m_lineWidth = m_saved.back().lineWidth;
    m_miterLimit = m_saved.back().miterLimit;
    m_saved.pop_back();
}

void ContentReader::concatenateMatrix(std::string_view, std::int64_t)
{
    // The new matrix acts first and the old one after it. Following "1 0 0 1 10 0 cm", the
    // operator "2 0 0 2 0 0 cm" takes the point (3, 0) to (6, 0) and then to (16, 0).
    if (const auto v = operandValues<6>())
        m_ctm = AffineTransform{v->at(0), v->at(1), v->at(2), v->at(3), v->at(4), v->at(5)}.then(m_ctm);
}

void ContentReader::setTextMatrix(std::string_view, std::int64_t)
{
    // Replaces the text matrix and does not multiply into it, as PDF defines Tm.
    if (const auto v = operandValues<6>())
        m_textMatrix = AffineTransform{v->at(0), v->at(1), v->at(2), v->at(3), v->at(4), v->at(5)};
}

void ContentReader::setFont(std::string_view, std::int64_t)
{
    // A negative size mirrors the glyphs through the origin, as a flipped text matrix would.
    if (const auto size = operandValues<1>(); size && (*size)[0] < 0)
        refuseGraphicsLayer(rotatedTextMessage);
}

void ContentReader::beginText(std::string_view, std::int64_t wordEnd)
{
    // An insertion just past BT, so it precedes every operator of the text object.
    m_edits.push_back({wordEnd, wordEnd, invisibleModeAfterBT});
    // PDF starts each text object with a fresh text matrix, so a rotation set in an earlier one
    // must not be held against this one.
    m_textMatrix = AffineTransform{};
}

void ContentReader::setRenderingMode(std::string_view, std::int64_t)
{
    long long mode = 0;
    // Only plain filled text, mode 0, is accepted, even though the output is invisible: the other
    // modes mean outlined, hidden or clipping text in the source. An operand that is missing or no
    // integer is refused as well.
    if (m_tokens.empty() || !m_tokens.back().word || !isDecimalInteger(*m_tokens.back().word, mode) || mode != 0)
        refuseGraphicsLayer(renderingModeMessage);
    // Only the operand is replaced, so "0 Tr" becomes "3 Tr" and the invisible mode stays in
    // force.
    m_edits.push_back({m_tokens.back().start, m_tokens.back().end, std::string_view("3")});
}

void ContentReader::showText(std::string_view, std::int64_t)
{
    // Text and page matrices are judged together, since two flips cancel: vertical scales of -12
    // and -1 give 12 and pass, while 12 and -1 give -12 and are refused. The two scales must also
    // agree, so stretched text is refused.
    const AffineTransform t = m_textMatrix.then(m_ctm);
    if (!(t.a > 0 && t.d > 0 && std::abs(t.b) < matrixTolerance && std::abs(t.c) < matrixTolerance
          && std::abs(t.a - t.d) < matrixTolerance))
        refuseGraphicsLayer(rotatedTextMessage);
    if (m_isForm)
        refuseGraphicsLayer(textInFormMessage);
    // Counts showing operators, not characters. From the first one on, checkCoverage stops letting
    // everything through.
    ++m_paintedText;
}

QByteArray ContentReader::run()
{
    const char* bytes = m_data.constData();
    const std::int64_t size = m_data.size();
    // An empty stream stays empty and does not get the rendering mode prefix.
    if (size == 0)
        return QByteArray();
    m_edits.push_back({0, 0, invisibleModePrefix});

    std::int64_t p = 0;
    while (p < size) {
        checkCancellation();
        const auto c = static_cast<unsigned char>(bytes[p]);
        if (isWhitespace(c)) {
            ++p;
            continue;
        }
        // Comments are skipped so that operators written inside them have no effect. Their bytes
        // still reach the output, which copies everything outside the edits.
        if (c == '%') {
            std::int64_t q = p + 1;
            while (q < size && bytes[q] != '\n' && bytes[q] != '\r')
                ++q;
            p = q;
            continue;
        }
        if (c == '(') {
            std::int64_t depth = 1;
            std::int64_t q = p + 1;
            bool closed = false;
            while (q < size) {
                const char b = bytes[q];
                // The escaped byte is skipped, so "\)" does not close the string. A backslash as
                // the last byte puts q past the end, and the string then counts as unclosed.
                if (b == '\\') {
                    q += 2;
                    continue;
                }
                ++q;
                // Balanced parentheses may stand unescaped inside a string, so "(a(b)c)" ends at
                // its last byte, where the depth returns to 0.
                if (b == '(') {
                    ++depth;
                } else if (b == ')' && --depth == 0) {
                    closed = true;
                    break;
                }
            }
            if (!closed)
                refuseGraphicsLayer(malformedStringMessage);
            append({p, q, std::nullopt}, false);
            p = q;
            continue;
        }
        if (c == '/') {
            std::int64_t q = p + 1;
            while (q < size && !isDelimiter(static_cast<unsigned char>(bytes[q])))
                ++q;
            std::string word = decodedName(std::string_view(bytes + p, static_cast<size_t>(q - p)));
            // Compared after decoding, so "/#4FC" is recognised as well.
            if (word == "/OC")
                refuseGraphicsLayer(optionalContentMessage);
            append({p, q, std::move(word)}, false);
            p = q;
            continue;
        }
        if (c == '<') {
            if (p + 1 < size && bytes[p + 1] == '<') {
                append({p, p + 1, std::nullopt}, false);
                p += 1;
                continue;
            }
            std::int64_t q = p + 1;
            while (q < size && bytes[q] != '>')
                ++q;
            q = q < size ? q + 1 : size;
            append({p, q, std::nullopt}, false);
            p = q;
            continue;
        }
        // What is left here is a closing or square bracket or a brace. As a token without a word
        // it stops operandValues from reading numbers across the edge of an array.
        if (isDelimiter(c)) {
            append({p, p + 1, std::nullopt}, false);
            p += 1;
            continue;
        }
        std::int64_t q = p;
        while (q < size && !isDelimiter(static_cast<unsigned char>(bytes[q])))
            ++q;
        std::string word(bytes + p, static_cast<size_t>(q - p));
        // The operator acts first and joins the list afterwards; the other way round, each handler
        // would find its own word where it expects the last operand.
        applyOperator(word, q);
        append({p, q, std::move(word)}, true);
        p = q;
    }

    // The copying below moves forward through the data and needs the edits in order of position.
    // Stability keeps edits at the same position in the order they were made.
    std::stable_sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    QByteArray output;
    std::int64_t replaced = 0;
    // The net growth, used only to reserve memory. For "BT 0 Tr" it is 5 for the prefix, 6 after
    // BT and 0 for the replaced digit, so 7 bytes become 18.
    for (const Edit& edit : m_edits)
        replaced += static_cast<std::int64_t>(edit.bytes.size()) - (edit.end - edit.start);
    output.reserve(static_cast<qsizetype>(size + std::max<std::int64_t>(replaced, 0)));
    std::int64_t cursor = 0;
    for (const Edit& edit : m_edits) {
        // An edit that starts inside the previous one would make the length copied below negative.
        if (edit.start < cursor)
            refuseGraphicsLayer(drawingSequenceMessage);
        output.append(bytes + cursor, static_cast<qsizetype>(edit.start - cursor));
        output.append(edit.bytes.data(), static_cast<qsizetype>(edit.bytes.size()));
        cursor = edit.end;
    }
    output.append(bytes + cursor, static_cast<qsizetype>(size - cursor));
    return output;
}

} // namespace

QByteArray PDFTextBackground::rewriteContentStream(const QByteArray& data, const std::optional<PdfObject>& resources,
                                                   bool isForm)
{
    // The reader lasts for this one call, so matrices, saved states and paths start afresh with
    // each stream; only the text count carries over.
    return ContentReader(*this, data, resources, isForm, m_paintedText).run();
}

void PDFTextBackground::checkCoverage(const std::optional<PageRect>& bounds) const
{
    // Graphics painted before any text lie beneath it, so page backgrounds pass whatever their
    // bounds.
    if (m_paintedText < 1)
        return;
    // An empty list of protected rectangles is treated as unknown, not as nothing to protect, so
    // setProtectedText has to be called before a stream that paints after its text.
    if (!bounds || m_protectedText.empty() || !bounds->isFinite())
        refuseGraphicsLayer(unknownCoverageMessage);
    for (const PageRect& rect : m_protectedText)
        if (bounds->meets(rect))
            refuseGraphicsLayer(overTextMessage);
}

} // namespace sorvane
