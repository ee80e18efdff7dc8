/*
 * Opens a PDF with qpdf and hands out its catalog and pages as PdfObject values, each page with
 * its boxes and rotation worked out. Loading parses the bytes and lists the pages once, so later
 * page calls just index that list. Failures while loading become a ConversionError with a sentence
 * for the user, whereas the later lookups answer with nothing or a null object. Page attributes
 * are searched up the page tree, and malformed ones fall back to defaults.
 */
#include "platform/pdf/PdfObjectDocument.h"

#include "platform/ConversionError.h"
#include "platform/pdf/PdfObject_qpdf.h"

#include <qpdf/QPDFExc.hh>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sorvane {

namespace {

// Limit on the nodes visited from a page upwards, the page itself included. It ends the walk in a
// damaged file whose Parent entries form a loop.
constexpr int inheritanceDepth = 100;

// 8.5 by 11 inches at 72 points to the inch; used when no usable MediaBox is found.
const PdfBox usLetter{0, 0, 612, 792};

// Reads four finite numbers as a rectangle, or gives nothing. An object that is not an array has
// no count, which also compares unequal to 4. The corners may come in either order: [612 792 0 0]
// becomes 0, 0, 612, 792.
std::optional<PdfBox> boxOf(const std::optional<PdfObject>& array)
{
    if (!array || array->count() != 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<PdfObject> element = array->at(i);
        const std::optional<double> number = element ? element->number() : std::nullopt;
        if (!number || !std::isfinite(*number))
            return std::nullopt;
        values[i] = *number;
    }
    return PdfBox{std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
                  std::max(values[1], values[3])};
}

[[noreturn]] void throwUnreadable()
{
    throw ConversionError(QStringLiteral("The PDF could not be read."));
}

} // namespace

struct PdfObjectDocument::Impl {
    QByteArray data;
    std::shared_ptr<QPDF> qpdf;
    std::vector<QPDFObjectHandle> pages;
};

PdfObjectDocument::PdfObjectDocument(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PdfObjectDocument::~PdfObjectDocument() = default;
PdfObjectDocument::PdfObjectDocument(PdfObjectDocument&&) noexcept = default;
PdfObjectDocument& PdfObjectDocument::operator=(PdfObjectDocument&&) noexcept = default;

PdfObjectDocument PdfObjectDocument::fromData(const QByteArray& data, const QByteArray& password)
{
    auto impl = std::make_shared<Impl>();
    impl->data = data;
    impl->qpdf = std::make_shared<QPDF>();
    try {
        // Both settings have to precede processMemoryFile, which is where a damaged file is
        // reported and its cross-reference table rebuilt.
        impl->qpdf->setSuppressWarnings(true);
        impl->qpdf->setAttemptRecovery(true);
        impl->qpdf->processMemoryFile("PDF document", impl->data.constData(), static_cast<size_t>(impl->data.size()),
                                      password.isEmpty() ? nullptr : password.constData());
        // Listed inside the try because a broken page tree can make qpdf throw here, after the
        // file itself was accepted.
        impl->pages = impl->qpdf->getAllPages();
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password)
            throw ConversionError(QStringLiteral("Enter the correct password to unlock this PDF."));
        throwUnreadable();
    } catch (const std::exception&) {
        throwUnreadable();
    }
    return PdfObjectDocument(std::move(impl));
}

PdfObjectDocument PdfObjectDocument::fromFile(const QString& path, const QByteArray& password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throwUnreadable();
    return fromData(file.readAll(), password);
}

int PdfObjectDocument::pageCount() const
{
    return static_cast<int>(m_impl->pages.size());
}

// A catalog that cannot be read is given as a null object, on which lookups find nothing, so
// callers need no separate case.
PdfObject PdfObjectDocument::catalog() const
{
    try {
        return makePdfObject(m_impl->qpdf, m_impl->qpdf->getRoot());
    } catch (const std::exception&) {
        return makePdfObject(m_impl->qpdf, QPDFObjectHandle::newNull());
    }
}

std::optional<PdfObjectPage> PdfObjectDocument::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    PdfObject dictionary = makePdfObject(m_impl->qpdf, m_impl->pages[static_cast<size_t>(index)]);
    if (dictionary.type() != PdfObject::Type::dictionary)
        return std::nullopt;
    // Worked out before the next line moves the dictionary away.
    PdfPageBoxes geometry = pageGeometry(dictionary);
    return PdfObjectPage{std::move(dictionary), catalog(), geometry};
}

// The nearest node with the key wins, so a page's own value hides its ancestors'. A null value
// counts as absent and the search goes on upwards; it ends at a node without a Parent dictionary.
std::optional<PdfObject> PdfObjectDocument::inheritedAttribute(const PdfObject& pageDictionary, const QByteArray& key)
{
    std::optional<PdfObject> node = pageDictionary;
    for (int examined = 0; node && examined < inheritanceDepth; ++examined) {
        if (std::optional<PdfObject> value = node->get(key))
            return value;
        node = node->dictionary("Parent");
    }
    return std::nullopt;
}

PdfPageBoxes PdfObjectDocument::pageGeometry(const PdfObject& pageDictionary)
{
    PdfPageBoxes geometry;
    geometry.mediaBox = boxOf(inheritedAttribute(pageDictionary, "MediaBox")).value_or(usLetter);
    geometry.cropBox = geometry.mediaBox;
    if (const std::optional<PdfBox> crop = boxOf(inheritedAttribute(pageDictionary, "CropBox"))) {
        const PdfBox& media = geometry.mediaBox;
        // Keeps the part of the crop box inside the media box: [-10 -10 300 900] on a 612 by 792
        // page becomes 0, 0, 300, 792. Boxes that do not overlap give a width or height of zero or
        // less, and the media box set above stays.
        const PdfBox clipped{std::max(crop->minX, media.minX), std::max(crop->minY, media.minY),
                             std::min(crop->maxX, media.maxX), std::min(crop->maxY, media.maxY)};
        if (clipped.width() > 0 && clipped.height() > 0)
            geometry.cropBox = clipped;
    }
    const std::optional<PdfObject> rotate = inheritedAttribute(pageDictionary, "Rotate");
    if (const std::optional<std::int64_t> angle = rotate ? rotate->integer() : std::nullopt) {
        // C++ remainders keep the sign, hence the second step: -90 becomes 270 and 450 becomes 90.
        // An angle that is no quarter turn, such as 45, counts as 0.
        const std::int64_t normalised = ((*angle % 360) + 360) % 360;
        geometry.rotation = normalised % 90 == 0 ? static_cast<int>(normalised) : 0;
    }
    return geometry;
}

} // namespace sorvane
