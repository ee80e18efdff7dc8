#include "image/ImagePdfWriter.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace sorvane {

struct ImagePdfWriter::Impl {
    QByteArray data;
    QBuffer buffer{&data};
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    int pages = 0;
};

ImagePdfWriter::ImagePdfWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ImagePdfWriter::ImagePdfWriter(ImagePdfWriter&&) noexcept = default;
ImagePdfWriter& ImagePdfWriter::operator=(ImagePdfWriter&&) noexcept = default;
ImagePdfWriter::~ImagePdfWriter()
{
    if (m_impl && m_impl->painter && m_impl->painter->isActive())
        m_impl->painter->end();
}

std::optional<ImagePdfWriter> ImagePdfWriter::create(const QString& creator)
{
    auto impl = std::make_unique<Impl>();
    if (!impl->buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    impl->writer = std::make_unique<QPdfWriter>(&impl->buffer);
    impl->writer->setCreator(creator);
    // One painter unit is one point, so page rectangles are given in points.
    impl->writer->setResolution(72);
    impl->writer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    return ImagePdfWriter(std::move(impl));
}

bool ImagePdfWriter::addPage(const QImage& picture, QSizeF sizeInPoints)
{
    Impl& impl = *m_impl;
    const QPageSize pageSize(sizeInPoints, QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!impl.writer->setPageSize(pageSize))
        return false;
    if (impl.pages == 0) {
        impl.painter = std::make_unique<QPainter>();
        if (!impl.painter->begin(impl.writer.get()))
            return false;
        // Pictures go into the file as they are, deflated, never re-encoded lossily.
        impl.painter->setRenderHint(QPainter::LosslessImageRendering);
    } else if (!impl.writer->newPage()) {
        return false;
    }
    ++impl.pages;
    impl.painter->drawImage(QRectF(QPointF(0, 0), sizeInPoints), picture);
    return true;
}

std::optional<QByteArray> ImagePdfWriter::finish()
{
    Impl& impl = *m_impl;
    if (!impl.painter || !impl.painter->end())
        return std::nullopt;
    impl.buffer.close();
    return impl.data;
}

} // namespace sorvane
