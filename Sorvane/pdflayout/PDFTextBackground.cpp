// The graphics-layer writer: our own exact serialisation of one page and everything it reaches.

#include "pdflayout/PDFTextBackground.h"

#include "pdflayout/PDFTextBackground_refusals.h"
#include "platform/Cancellation.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

// Bounds both the nested calls of serialize() and the nested arrays of a blend mode, so that
// neither can exhaust the call stack.
constexpr std::int64_t deepestNesting = 128;
// Counts the catalog, the page tree node and the page as well as everything they reach.
constexpr std::int64_t mostObjects = 30000;
// 256 × 1024 × 1024, spent by the decoded bytes of all streams together, not by each one.
constexpr std::int64_t mostExpandedBytes = 268435456;
// Measured in the string's own bytes; written as hexadecimal it takes twice as many.
constexpr std::int64_t longestString = 268435455;
constexpr double unitTolerance = 1e-4;

constexpr const char* expansionMessage =
    "The PDF graphic resources expand beyond 256 MB. Convert fewer pages or use appearance-only mode.";
constexpr const char* encodedContentMessage = "The PDF page description is encoded in an unsupported format.";


QByteArray formatReal(double value)
{
    const std::string text = formatFixed(value, 6);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The generation is always 0, matching the "0 obj" that assembleFile() writes for each object.
QByteArray reference(std::int64_t number)
{
    return QByteArray::number(static_cast<qlonglong>(number)) + " 0 R";
}

bool contains(const std::vector<QByteArray>& keys, const QByteArray& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An array of blend modes is a list from which a reader takes the first it knows, so every entry
// must be normal: [/Normal /Multiply] is refused, and an empty array passes. An object with
// neither a name nor a count is not normal.
bool isNormalBlendModeAtDepth(const PdfObject& object, int depth)
{
    // Arrays of blend modes may nest, and an indirect array may even hold itself; a blend mode nested
    // deeper than any real file goes counts as not normal.
    if (depth > deepestNesting)
        return false;
    // PDF defines Compatible as an equivalent of Normal.
    if (const std::optional<QByteArray> name = object.name())
        return *name == "Normal" || *name == "Compatible";
    const std::optional<std::int64_t> count = object.count();
    if (!count)
        return false;
    for (std::int64_t i = 0; i < *count; ++i) {
        const std::optional<PdfObject> element = object.at(i);
        if (!element || !isNormalBlendModeAtDepth(*element, depth + 1))
            return false;
    }
    return true;
}

// Depth of serialisation, lowered again however the call ends.
class DepthGuard {
public:
    explicit DepthGuard(std::int64_t& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    // A copy would lower the shared counter a second time when destroyed.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::int64_t& m_depth;
};

} // namespace

PDFTextBackground::PDFTextBackground() = default;

// Builds the page's own text first, while each array, dictionary and stream it reaches is appended
// to m_objects as a numbered object, and then fills the three reserved slots and lays out the
// file. m_seen and m_expandedBytes are not cleared here, so references and the byte count carry
// over within one writer object.
QByteArray PDFTextBackground::makeGraphicsPDF(const PdfObjectPage& page, const std::vector<PageRect>& rectangles)
{
    m_protectedText = rectangles;
    m_paintedText = 0;
    const PdfBox& crop = page.geometry.cropBox;
    m_cropBox = PageRect{crop.minX, crop.minY, crop.maxX, crop.maxY};
    const PdfObject& dictionary = page.dictionary;
    const std::optional<PdfObject> resources = inheritedResources(dictionary);
    // Set before anything is serialised, because a form without resources of its own, even one
    // found inside these resources, is rewritten with the page's.
    if (resources && resources->type() == PdfObject::Type::dictionary)
        m_pageResources = resources;
    // The new catalog holds only its type and the page tree, so the settings that show or hide
    // layers would be lost.
    if (page.catalog.get("OCProperties"))
        refuseGraphicsLayer(optionalContentMessage);
    // Reserves objects 1 to 3 for the catalog, the page tree node and the page. It has to come
    // before the first serialize(): numbered() hands out the size plus one, so the first resource
    // becomes object 4.
    m_objects.assign(3, QByteArray());
    // The new page is written without a UserUnit and so gets the default of 1; a value that is not
    // a number is ignored.
    if (const std::optional<PdfObject> userUnit = dictionary.get("UserUnit")) {
        if (const std::optional<double> unit = userUnit->number(); unit && !(std::abs(*unit - 1) <= unitTolerance))
            refuseGraphicsLayer("Editable layout does not yet support custom PDF user units. Use appearance-only mode.");
    }

    // The new page tree node has nothing to inherit, so boxes, rotation and resources are all
    // spelled out on the page itself. Page keys not named in this method are not copied.
    QByteArray body = "<< /Type /Page /Parent 2 0 R /MediaBox " + formatRect(page.geometry.mediaBox) + " /CropBox "
                      + formatRect(page.geometry.cropBox) + " /Rotate " + QByteArray::number(page.geometry.rotation)
                      + ' ';
    if (resources)
        body += "/Resources " + serialize(*resources, false) + ' ';
    if (const std::optional<PdfObject> contents = dictionary.get("Contents"))
        body += "/Contents " + writeContents(*contents) + ' ';
    if (const std::optional<PdfObject> group = dictionary.get("Group"))
        body += "/Group " + serialize(*group, false) + ' ';
    body += ">>";
    // Slot n holds object n + 1, so the page, object 3, goes into slot 2.
    m_objects[2] = body;
    m_objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    m_objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    return assembleFile();
}

// Joins the finished bodies in slot order and notes where each begins, for a classic
// cross-reference table. Offsets are bytes from the start of the file, so nothing may be inserted
// before an object once its offset is taken.
QByteArray PDFTextBackground::assembleFile() const
{
    // The second line is a comment of bytes above 127, the customary sign to other programs that
    // the file is binary. The array's size includes a closing zero byte, which is left off.
    static const char header[] = "%PDF-1.7\n%\xC3\xA2\xC3\xA3\xC3\x8F\xC3\x93\n";
    QByteArray file(header, sizeof header - 1);
    std::vector<qsizetype> offsets;
    offsets.reserve(m_objects.size());
    for (size_t i = 0; i < m_objects.size(); ++i) {
        offsets.push_back(file.size());
        file += QByteArray::number(static_cast<qulonglong>(i + 1)) + " 0 obj\n";
        file += m_objects[i];
        file += "\nendobj\n";
    }
    // Taken before the keyword is appended, because startxref must point at the "x" of "xref".
    const qsizetype xref = file.size();
    // One more than the number of objects, since the table also has entry 0, the head of the free
    // list: five objects give 6.
    const QByteArray size = QByteArray::number(static_cast<qulonglong>(m_objects.size() + 1));
    file += "xref\n0 " + size + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, as readers find one by multiplication: ten digits of
    // offset, then ten more bytes including the space before the line feed.
    for (const qsizetype offset : offsets)
        file += QByteArray::number(static_cast<qlonglong>(offset)).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(static_cast<qlonglong>(xref))
            + "\n%%EOF\n";
    return file;
}

// Gives the text to put where the object is used. Simple values are written in place, while
// arrays, dictionaries and streams become objects of their own and only a reference comes back: an
// array of 1 and the string "a" may return "4 0 R", with "[1 <61> ]" as the body of object 4.
// inContents marks the page's content and passes through arrays, but not through dictionaries.
QByteArray PDFTextBackground::serialize(const PdfObject& object, bool inContents)
{
    checkCancellation();
    // The guard has already raised the depth when it is tested, so 128 nested calls pass and the
    // next is refused.
    const DepthGuard guard(m_depth);
    if (m_depth > deepestNesting)
        refuseGraphicsLayer("The PDF graphic resources are nested too deeply.");
    switch (object.type()) {
    case PdfObject::Type::null:
        return "null";
    case PdfObject::Type::boolean:
        return object.boolean().value_or(false) ? "true" : "false";
    case PdfObject::Type::integer:
        return QByteArray::number(static_cast<qlonglong>(object.integer().value_or(0)));
    case PdfObject::Type::real: {
        // Infinity and NaN have no spelling in PDF.
        const std::optional<double> value = object.number();
        if (!value || !std::isfinite(*value))
            refuseGraphicsLayer("The PDF contains an invalid coordinate.");
        return formatReal(*value);
    }
    case PdfObject::Type::name: {
        const std::optional<QByteArray> name = object.name();
        return name ? escapedName(*name) : QByteArray("/");
    }
    case PdfObject::Type::string: {
        const std::optional<QByteArray> bytes = object.string();
        if (!bytes)
            return "<>";
        if (bytes->size() > longestString)
            refuseGraphicsLayer("The PDF string is too large.");
        // Hexadecimal needs no escapes for parentheses, backslashes or binary bytes: "ab" becomes
        // <6162>.
        return '<' + bytes->toHex() + '>';
    }
    case PdfObject::Type::array:
        if (!object.count())
            return "[]";
        // The letter before the identity keeps arrays, dictionaries and streams apart in m_seen,
        // even where two kinds share an identity.
        return writeArray('a' + object.identity(), object, inContents);
    case PdfObject::Type::dictionary:
        if (!object.entries())
            return "<<>>";
        return writeDictionaryObject('d' + object.identity(), object);
    case PdfObject::Type::stream:
        return writeStream('s' + object.identity(), object, inContents);
    case PdfObject::Type::other:
        break;
    }
    refuseGraphicsLayer("The PDF contains an unsupported graphic object.");
}

// Gives an object its number, has buildBody make its text, and returns the reference. With
// remember set, a later call with the same key returns the first number; without it, the key is
// neither looked up nor stored.
template <typename BuildBody>
QByteArray PDFTextBackground::numbered(const QByteArray& key, bool remember, BuildBody&& buildBody)
{
    if (remember) {
        if (const auto found = m_seen.constFind(key); found != m_seen.constEnd())
            return reference(found.value());
    }
    // With 29999 objects one more is allowed and becomes number 30000; after that the page is
    // refused.
    if (static_cast<std::int64_t>(m_objects.size()) > mostObjects - 1)
        refuseGraphicsLayer("The PDF has too many graphic resources for editable layout conversion.");
    // The number is recorded and its slot taken before the body is built. An object that leads
    // back to itself then finds its key and gets a reference instead of recursing, and objects
    // numbered meanwhile land in later slots.
    const auto number = static_cast<std::int64_t>(m_objects.size()) + 1;
    if (remember)
        m_seen.insert(key, number);
    m_objects.emplace_back();
    // Built in a local variable because nested calls append to m_objects and may move its
    // elements.
    QByteArray body = buildBody();
    m_objects[static_cast<size_t>(number - 1)] = std::move(body);
    return reference(number);
}

QByteArray PDFTextBackground::writeArray(const QByteArray& key, const PdfObject& array, bool inContents)
{
    return numbered(key, true, [&] {
        QByteArray body = "[";
        const std::int64_t count = array.count().value_or(0);
        for (std::int64_t i = 0; i < count; ++i) {
            if (const std::optional<PdfObject> element = array.at(i))
                body += serialize(*element, inContents) + ' ';
        }
        return body + ']';
    });
}

QByteArray PDFTextBackground::writeDictionaryObject(const QByteArray& key, const PdfObject& dictionary)
{
    return numbered(key, true, [&] { return writeDictionary(dictionary, {}, {}); });
}

QByteArray PDFTextBackground::writeStream(const QByteArray& key, const PdfObject& stream, bool inContents)
{
    // A content stream listed twice in /Contents paints twice, after different text; each occurrence is
    // rewritten and checked on its own rather than referring back to the first.
    return numbered(key, !inContents, [&] {
        const std::optional<PdfObject> dictionary = stream.streamDictionary();
        if (!dictionary)
            refuseGraphicsLayer("A PDF graphic resource is unreadable.");
        const std::optional<PdfObject> subtype = dictionary->get("Subtype");
        const bool isForm = subtype && subtype->name() == QByteArray("Form");

        // The data is charged to the byte limit as decoded, before any rewriting changes its size.
        PdfObject::StreamData data = streamData(stream);
        if (isForm || inContents) {
            // Only fully decoded data can be read as drawing operators; bytes still in a picture
            // format cannot.
            if (data.format != PdfObject::DataFormat::raw)
                refuseGraphicsLayer(encodedContentMessage);
            std::optional<PdfObject> resources = dictionary->dictionary("Resources");
            if (!resources)
                resources = m_pageResources;
            data.bytes = rewriteContentStream(data.bytes, resources, isForm);
        }

        // The data is written decoded, or with the one picture filter it still carries; external-file
        // entries would point a reader at data other than ours.
        const std::vector<QByteArray> excluded{"Filter", "DecodeParms", "Length", "F", "FFilter", "FDecodeParms"};
        // The length is that of the rewritten bytes, so this must follow the rewriting above.
        std::vector<Override> overrides{{"Length", QByteArray::number(data.bytes.size())}};
        if (data.format != PdfObject::DataFormat::raw) {
            overrides.push_back({"Filter", data.format == PdfObject::DataFormat::jpeg ? "/DCTDecode" : "/JPXDecode"});
            if (data.finalDecodeParms)
                overrides.push_back({"DecodeParms", serialize(*data.finalDecodeParms, false)});
        }
        return writeDictionary(*dictionary, excluded, std::move(overrides)) + "\nstream\n" + data.bytes
               + "\nendstream";
    });
}

// Decodes a stream within what is left of the shared limit: after 200 MB, the next may expand to
// 56 MB at most. Each read is charged, so a content stream listed twice counts twice.
PdfObject::StreamData PDFTextBackground::streamData(const PdfObject& stream)
{
    PdfObject::StreamData data = stream.streamData(std::max<std::int64_t>(mostExpandedBytes - m_expandedBytes, 0));
    // Tested before the general failure so that the message names the size, not a decoding error.
    if (data.outcome == PdfObject::StreamData::Outcome::tooLarge)
        refuseGraphicsLayer(expansionMessage);
    if (data.outcome != PdfObject::StreamData::Outcome::read)
        refuseGraphicsLayer("A PDF graphic resource could not be decoded.");
    m_expandedBytes += data.bytes.size();
    if (m_expandedBytes > mostExpandedBytes)
        refuseGraphicsLayer(expansionMessage);
    return data;
}

QByteArray PDFTextBackground::writeContents(const PdfObject& contents)
{
    if (contents.type() != PdfObject::Type::array)
        return serialize(contents, true);
    // The streams of a page's array are one content, which a writer may split at any token boundary (a
    // colour's operands may end one stream and its operator begin the next): they are joined, a line feed
    // between each two so that no two tokens run together, rewritten as the one stream they make and
    // written as one.
    checkCancellation();
    // An array without remembering: the joined stream belongs to this page's /Contents alone and
    // has no source object to be found by.
    return numbered({}, false, [&] {
        QByteArray joined;
        const std::int64_t count = contents.count().value_or(0);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::optional<PdfObject> element = contents.at(i);
            // A single bad element refuses the page, since dropping it could separate operands
            // from their operator.
            if (!element || element->type() != PdfObject::Type::stream || !element->streamDictionary())
                refuseGraphicsLayer("The PDF contains an unreadable stream.");
            const PdfObject::StreamData data = streamData(*element);
            if (data.format != PdfObject::DataFormat::raw)
                refuseGraphicsLayer(encodedContentMessage);
            if (i > 0)
                joined += '\n';
            joined += data.bytes;
        }
        const QByteArray rewritten = rewriteContentStream(joined, m_pageResources, false);
        // The dictionaries of the joined streams are not carried over; their filters and lengths
        // do not describe the new bytes.
        return "<< /Length " + QByteArray::number(rewritten.size()) + " >>\nstream\n" + rewritten + "\nendstream";
    });
}

// Writes the entries that are neither excluded nor overridden, then the overriding ones, whose
// bytes must already be PDF syntax. The checks on keys and values here serve plain dictionaries
// and stream dictionaries alike, and they apply to whatever the page's resources list, used by its
// drawing or not.
QByteArray PDFTextBackground::writeDictionary(const PdfObject& dictionary, const std::vector<QByteArray>& excludedKeys,
                                              std::vector<Override> overridingEntries)
{
    std::vector<std::pair<QByteArray, PdfObject>> entries = dictionary.entries().value_or(
        std::vector<std::pair<QByteArray, PdfObject>>{});
    // Serialising a value hands out object numbers, so a fixed key order also makes the numbering
    // independent of the order in which the entries arrive.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text = "<< ";
    for (const auto& [key, value] : entries) {
        // Skipped before any check or serialisation, so an excluded value neither causes a refusal
        // nor adds objects.
        if (contains(excludedKeys, key))
            continue;
        if (std::any_of(overridingEntries.begin(), overridingEntries.end(),
                        [&key = key](const Override& entry) { return entry.key == key; }))
            continue;
        if (key == "Parent" || key == "P")
            continue;
        if (key == "OC" || key == "OCProperties")
            refuseGraphicsLayer(optionalContentMessage);
        if (key == "BM" && !isNormalBlendMode(value))
            refuseGraphicsLayer("Editable layout does not yet support nonnormal PDF blend modes. Use appearance-only mode.");
        // Catches layers reached under other keys, such as those a page's /Properties resources
        // name.
        if (key == "Type") {
            const std::optional<QByteArray> type = value.name();
            if (type == QByteArray("OCG") || type == QByteArray("OCMD"))
                refuseGraphicsLayer(optionalContentMessage);
        }
        if (key == "Subtype" && value.name() == QByteArray("Type3"))
            refuseGraphicsLayer(type3FontMessage);
        // Fill and stroke opacity: 0.5 is refused, and 1 or a value within the tolerance passes.
        if (key == "ca" || key == "CA") {
            const PdfObject::Type type = value.type();
            if (type == PdfObject::Type::integer || type == PdfObject::Type::real) {
                const std::optional<double> opacity = value.number();
                if (opacity && !(std::abs(*opacity - 1) <= unitTolerance))
                    refuseGraphicsLayer("Editable layout does not yet support transparent text/graphic-state opacity. Use "
                           "appearance-only mode.");
            }
        }
        // A name, as in /SMask /None, passes. The key alone is tested, so a picture's own soft
        // mask is refused as well as one in a graphics state.
        if (key == "SMask" && value.type() != PdfObject::Type::name)
            refuseGraphicsLayer("Editable layout does not yet support soft-masked page content. Use appearance-only mode.");
        // False even inside page content: a stream reached through a dictionary is a resource,
        // remembered by its key and rewritten only if it is a form.
        text += escapedKeyName(key) + ' ' + serialize(value, false) + ' ';
    }
    std::stable_sort(overridingEntries.begin(), overridingEntries.end(),
                     [](const Override& a, const Override& b) { return a.key < b.key; });
    for (const Override& entry : overridingEntries)
        text += '/' + entry.key + ' ' + entry.bytes + ' ';
    return text + ">>";
}

bool PDFTextBackground::isNormalBlendMode(const PdfObject& object)
{
    return isNormalBlendModeAtDepth(object, 0);
}

// A page may leave its resources to a node above it in the page tree.
std::optional<PdfObject> PDFTextBackground::inheritedResources(const PdfObject& pageDictionary)
{
    return PdfObjectDocument::inheritedAttribute(pageDictionary, "Resources");
}

QByteArray PDFTextBackground::formatRect(const PdfBox& rectangle)
{
    return '[' + formatReal(rectangle.minX) + ' ' + formatReal(rectangle.minY) + ' ' + formatReal(rectangle.maxX) + ' '
           + formatReal(rectangle.maxY) + ']';
}

// Writes a name with every byte outside the plain printable range, every delimiter and "#" itself
// as "#" and two hexadecimal digits: "A B" becomes /A#20B.
QByteArray PDFTextBackground::escapedName(const QByteArray& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text = "/";
    text.reserve(bytes.size() + 1);
    for (const char character : bytes) {
        // char may be signed; without the cast a byte above 127 could be negative and index
        // outside the digits.
        const auto byte = static_cast<unsigned char>(character);
        const bool escaped = byte <= 0x20 || byte >= 0x7F || QByteArrayView("#%()/<>[]{}").contains(character);
        if (escaped) {
            text += '#';
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        } else {
            text += character;
        }
    }
    return text;
}

QByteArray PDFTextBackground::escapedKeyName(const QByteArray& key)
{
    return escapedName(key);
}

} // namespace sorvane
