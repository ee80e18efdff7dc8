#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace sorvane {

// Writes a PDF of pictures into memory: one page per picture, each page with its own media box, every picture
// embedded without loss (alpha as a soft mask).
class ImagePdfWriter {
public:
    // Nothing when the writer cannot be set up.
    static std::optional<ImagePdfWriter> create(const QString& creator);

    ImagePdfWriter(ImagePdfWriter&&) noexcept;
    ImagePdfWriter& operator=(ImagePdfWriter&&) noexcept;
    ~ImagePdfWriter();

    // Adds a page of the size in points with the picture drawn over all of it. False on failure.
    bool addPage(const QImage& picture, QSizeF sizeInPoints);

    // Ends the document; none when it could not be completed.
    std::optional<QByteArray> finish();

private:
    struct Impl;
    explicit ImagePdfWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace sorvane
