/*
 * Builds a PDF in memory from pictures, one page per call. The catalog, page tree and information
 * objects get their numbers in create(), because every page names the page tree as its parent long
 * before that tree can be written. addPage() splits a picture into colour samples and an alpha
 * plane, deflates them, and writes mask, image, content stream and page, each referring to the
 * ones before by number. finish() fills in the three reserved objects once the list of pages is
 * complete, so it has to come last.
 */
#include "platform/image/ImagePdfWriter.h"

#include "platform/NumberFormat.h"
#include "platform/pdf/PdfObjectWriter.h"

#include <zlib.h>

#include <vector>

namespace sorvane {

// The PDF is written object by object rather than through Qt's PDF engine, which rounds every media box to
// whole points: a page of 22.5 points would get a white half-point strip beside its picture. Pictures go in
// as deflated RGB samples with a deflated soft mask for their alpha, so nothing is lost.
struct ImagePdfWriter::Impl {
    PdfObjectWriter objects;
    int catalog = 0;
    int pageTree = 0;
    int information = 0;
    // In the order the pages were added, which becomes their order in the document.
    std::vector<int> pageObjects;
    QString creator;
};

namespace {

QByteArray number(double value)
{
    return QByteArray::fromStdString(formatDouble(value));
}

// A zlib stream, the form /FlateDecode expects; none when zlib reports an error.
std::optional<QByteArray> deflated(const QByteArray& raw)
{
    // The bound covers the worst case, so the output cannot run out of room. compress2 then
    // replaces size with the bytes really used, and the buffer is cut to that.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    // A fast level: the samples are photographs as often as not, which deflate little at any level.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), 3)
        != Z_OK)
        return std::nullopt;
    out.resize(qsizetype(size));
    return out;
}

} // namespace

ImagePdfWriter::ImagePdfWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ImagePdfWriter::ImagePdfWriter(ImagePdfWriter&&) noexcept = default;
ImagePdfWriter& ImagePdfWriter::operator=(ImagePdfWriter&&) noexcept = default;
// Defaulted here because deleting Impl needs its full definition, which the header does not have.
ImagePdfWriter::~ImagePdfWriter() = default;

std::optional<ImagePdfWriter> ImagePdfWriter::create(const QString& creator)
{
    auto impl = std::make_unique<Impl>();
    impl->creator = creator;
    impl->catalog = impl->objects.reserve();
    impl->pageTree = impl->objects.reserve();
    impl->information = impl->objects.reserve();
    return ImagePdfWriter(std::move(impl));
}

bool ImagePdfWriter::addPage(const QImage& picture, QSizeF sizeInPoints)
{
    Impl& impl = *m_impl;
    // isEmpty() also holds when just one side is zero or negative.
    if (picture.isNull() || sizeInPoints.isEmpty())
        return false;
    // Both formats store bytes as red, green, blue, alpha or filler on every machine, so the loops
    // below can index them directly. Colours are not premultiplied, as a soft mask without a matte
    // requires.
    const QImage rgba = picture.format() == QImage::Format_RGBA8888 || picture.format() == QImage::Format_RGBX8888
                            ? picture
                            : picture.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    // Widened before multiplying: 30000 by 30000 pixels need 2.7 billion bytes, more than an int
    // holds.
    QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
    QByteArray alpha;
    bool opaque = true;
    if (rgba.format() == QImage::Format_RGBA8888) {
        alpha.resize(qsizetype(width) * height);
        // One pixel that is not fully opaque settles the matter and ends both loops; the alpha
        // plane is filled only afterwards, and an opaque picture gets no mask.
        for (int y = 0; y < height && opaque; ++y) {
            const uchar* row = rgba.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                if (row[x * 4 + 3] != 255) {
                    opaque = false;
                    break;
                }
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        const uchar* row = rgba.constScanLine(y);
        // The samples are packed without gaps: in a picture 10 pixels wide, row 2 starts at byte
        // 60.
        char* out = rgb.data() + qsizetype(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out[x * 3] = char(row[x * 4]);
            out[x * 3 + 1] = char(row[x * 4 + 1]);
            out[x * 3 + 2] = char(row[x * 4 + 2]);
            if (!opaque)
                alpha[qsizetype(y) * width + x] = char(row[x * 4 + 3]);
        }
    }
    // Samples and mask are both deflated before any number is reserved, so a failure here leaves
    // no reserved object unwritten.
    const std::optional<QByteArray> samples = deflated(rgb);
    if (!samples)
        return false;
    const QByteArray size = " /Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height)
                            + " /BitsPerComponent 8 /Filter /FlateDecode";
    // Zero means no mask, as object 0 is never an ordinary object in a PDF.
    int maskObject = 0;
    if (!opaque) {
        const std::optional<QByteArray> mask = deflated(alpha);
        if (!mask)
            return false;
        maskObject = impl.objects.reserve();
        impl.objects.writeStream(maskObject, " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size, *mask,
                                 PdfObjectWriter::Compression::asGiven);
    }
    const int imageObject = impl.objects.reserve();
    QByteArray imageDictionary = " /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size;
    if (maskObject != 0)
        imageDictionary += " /SMask " + QByteArray::number(maskObject) + " 0 R";
    impl.objects.writeStream(imageObject, imageDictionary, *samples, PdfObjectWriter::Compression::asGiven);

    // The same text serves the matrix and the media box, so picture and page edges agree to the
    // last digit.
    const QByteArray widthPoints = number(sizeInPoints.width());
    const QByteArray heightPoints = number(sizeInPoints.height());
    const int contentObject = impl.objects.reserve();
    // PDF draws an image into a unit square, which the matrix stretches over the page: 300 0 0 200
    // 0 0 for 300 by 200 points. The name /Im0 can recur because each page has its own resources.
    impl.objects.writeStream(contentObject, {}, "q " + widthPoints + " 0 0 " + heightPoints + " 0 0 cm /Im0 Do Q",
                             PdfObjectWriter::Compression::asGiven);
    const int pageObject = impl.objects.reserve();
    impl.objects.writeObject(pageObject, "<< /Type /Page /Parent " + QByteArray::number(impl.pageTree)
                                             + " 0 R /MediaBox [0 0 " + widthPoints + " " + heightPoints
                                             + "] /Resources << /XObject << /Im0 " + QByteArray::number(imageObject)
                                             + " 0 R >> >> /Contents " + QByteArray::number(contentObject) + " 0 R >>");
    impl.pageObjects.push_back(pageObject);
    return true;
}

std::optional<QByteArray> ImagePdfWriter::finish()
{
    Impl& impl = *m_impl;
    if (impl.pageObjects.empty())
        return std::nullopt;
    impl.objects.writeObject(impl.catalog,
                             "<< /Type /Catalog /Pages " + QByteArray::number(impl.pageTree) + " 0 R >>");
    QByteArray pages = "<< /Type /Pages /Kids [";
    for (const int page : impl.pageObjects)
        pages += QByteArray::number(page) + " 0 R ";
    // The tree is flat, so the count of pages equals the number of kids.
    pages += "] /Count " + QByteArray::number(qsizetype(impl.pageObjects.size())) + " >>";
    impl.objects.writeObject(impl.pageTree, pages);
    // The creator is ASCII; anything else in it would not be a PDFDocEncoding string.
    QByteArray information = "<< /Creator ";
    PdfObjectWriter::appendLiteral(information, impl.creator.toLatin1());
    information += " /Producer ";
    PdfObjectWriter::appendLiteral(information, impl.creator.toLatin1());
    information += " >>";
    impl.objects.writeObject(impl.information, information);
    return impl.objects.finish(impl.catalog, impl.information);
}

} // namespace sorvane
