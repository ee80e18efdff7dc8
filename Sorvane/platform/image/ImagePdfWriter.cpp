#include "platform/image/ImagePdfWriter.h"

#include "platform/NumberFormat.h"

#include <zlib.h>

#include <vector>

namespace sorvane {

// The PDF is written object by object rather than through Qt's PDF engine, which rounds every media box to
// whole points: a page of 22.5 points would get a white half-point strip beside its picture. Pictures go in
// as deflated RGB samples with a deflated soft mask for their alpha, so nothing is lost.
struct ImagePdfWriter::Impl {
    QByteArray data;
    std::vector<qsizetype> offsets; // of objects 1, 2, ...; 0 while an object is not written yet
    std::vector<int> pageObjects;
    QString creator;

    int reserveObject()
    {
        offsets.push_back(0);
        return int(offsets.size());
    }

    void beginObject(int number)
    {
        offsets[std::size_t(number - 1)] = data.size();
        data += QByteArray::number(number) + " 0 obj\n";
    }

    void writeStream(int number, const QByteArray& dictionary, const QByteArray& stream)
    {
        beginObject(number);
        data += "<< " + dictionary + " /Length " + QByteArray::number(stream.size()) + " >>\nstream\n";
        data += stream;
        data += "\nendstream\nendobj\n";
    }
};

namespace {

QByteArray number(double value)
{
    return QByteArray::fromStdString(formatDouble(value));
}

std::optional<QByteArray> deflated(const QByteArray& raw)
{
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

// A PDF text string: ASCII as it is, with the three characters that need it escaped.
QByteArray literalString(const QString& text)
{
    QByteArray out = "(";
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

} // namespace

ImagePdfWriter::ImagePdfWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ImagePdfWriter::ImagePdfWriter(ImagePdfWriter&&) noexcept = default;
ImagePdfWriter& ImagePdfWriter::operator=(ImagePdfWriter&&) noexcept = default;
ImagePdfWriter::~ImagePdfWriter() = default;

std::optional<ImagePdfWriter> ImagePdfWriter::create(const QString& creator)
{
    auto impl = std::make_unique<Impl>();
    impl->creator = creator;
    impl->data = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    impl->reserveObject(); // 1: catalog
    impl->reserveObject(); // 2: page tree
    impl->reserveObject(); // 3: document information
    return ImagePdfWriter(std::move(impl));
}

bool ImagePdfWriter::addPage(const QImage& picture, QSizeF sizeInPoints)
{
    Impl& impl = *m_impl;
    if (picture.isNull() || sizeInPoints.isEmpty())
        return false;
    const QImage rgba = picture.format() == QImage::Format_RGBA8888 || picture.format() == QImage::Format_RGBX8888
                            ? picture
                            : picture.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
    QByteArray alpha;
    bool opaque = true;
    if (rgba.format() == QImage::Format_RGBA8888) {
        alpha.resize(qsizetype(width) * height);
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
        char* out = rgb.data() + qsizetype(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out[x * 3] = char(row[x * 4]);
            out[x * 3 + 1] = char(row[x * 4 + 1]);
            out[x * 3 + 2] = char(row[x * 4 + 2]);
            if (!opaque)
                alpha[qsizetype(y) * width + x] = char(row[x * 4 + 3]);
        }
    }
    const std::optional<QByteArray> samples = deflated(rgb);
    if (!samples)
        return false;
    const QByteArray size = " /Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height)
                            + " /BitsPerComponent 8 /Filter /FlateDecode";
    int maskObject = 0;
    if (!opaque) {
        const std::optional<QByteArray> mask = deflated(alpha);
        if (!mask)
            return false;
        maskObject = impl.reserveObject();
        impl.writeStream(maskObject, "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size, *mask);
    }
    const int imageObject = impl.reserveObject();
    QByteArray imageDictionary = "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size;
    if (maskObject != 0)
        imageDictionary += " /SMask " + QByteArray::number(maskObject) + " 0 R";
    impl.writeStream(imageObject, imageDictionary, *samples);

    const QByteArray widthPoints = number(sizeInPoints.width());
    const QByteArray heightPoints = number(sizeInPoints.height());
    const int contentObject = impl.reserveObject();
    impl.writeStream(contentObject, {}, "q " + widthPoints + " 0 0 " + heightPoints + " 0 0 cm /Im0 Do Q");
    const int pageObject = impl.reserveObject();
    impl.beginObject(pageObject);
    impl.data += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + widthPoints + " " + heightPoints
                 + "] /Resources << /XObject << /Im0 " + QByteArray::number(imageObject) + " 0 R >> >> /Contents "
                 + QByteArray::number(contentObject) + " 0 R >>\nendobj\n";
    impl.pageObjects.push_back(pageObject);
    return true;
}

std::optional<QByteArray> ImagePdfWriter::finish()
{
    Impl& impl = *m_impl;
    if (impl.pageObjects.empty())
        return std::nullopt;
    impl.beginObject(1);
    impl.data += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    impl.beginObject(2);
    impl.data += "<< /Type /Pages /Kids [";
    for (const int page : impl.pageObjects)
        impl.data += QByteArray::number(page) + " 0 R ";
    impl.data += "] /Count " + QByteArray::number(qsizetype(impl.pageObjects.size())) + " >>\nendobj\n";
    impl.beginObject(3);
    impl.data += "<< /Creator " + literalString(impl.creator) + " /Producer " + literalString(impl.creator)
                 + " >>\nendobj\n";
    const qsizetype xref = impl.data.size();
    impl.data += "xref\n0 " + QByteArray::number(qsizetype(impl.offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : impl.offsets)
        impl.data += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    impl.data += "trailer\n<< /Size " + QByteArray::number(qsizetype(impl.offsets.size()) + 1)
                 + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return std::move(impl.data);
}

} // namespace sorvane
