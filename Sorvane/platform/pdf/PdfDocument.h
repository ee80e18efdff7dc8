#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace sorvane {

// Whether the annotations a viewer shows are drawn over a rendered page. Hidden annotations and those marked
// not to be viewed are never drawn.
enum class PdfAnnotations { displayed, none };

// The geometry of one page as a viewer lays it out.
struct PdfPageGeometry {
    // The crop box's width and height in points, before the page's rotation.
    QSizeF cropBoxSize;
    // The page's rotation in degrees clockwise: 0, 90, 180 or 270.
    int rotation = 0;
};

struct PdfRenderOptions {
    // Pixels per point in both directions.
    double scale = 1;
    // The size of the bitmap; the crop box, rotated upright and scaled, is drawn from its top-left corner and
    // whatever the page leaves uncovered stays white.
    QSize pixelSize;
    PdfAnnotations annotations = PdfAnnotations::displayed;
};

// One open PDF document: opening, unlocking, permissions, pages and their rendering. It says nothing to the
// user; callers word their own sentences and keep their own limits. Not shared between threads: each thread
// that renders opens a document of its own.
class PdfDocument {
public:
    // Nothing when the file cannot be read as a PDF. An encrypted document opens locked.
    static std::optional<PdfDocument> open(const QString& path);
    // The same for a PDF held in memory; the document keeps its own reference to the bytes.
    static std::optional<PdfDocument> fromData(const QByteArray& data);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    bool isLocked() const;
    // Tries the password as the user password and then as the owner password, as its UTF-8 bytes and, for the
    // security handlers that take passwords in PDFDocEncoding (revision 4 or lower), in that encoding; true
    // when the document is unlocked afterwards.
    bool unlock(const QString& password);
    // The bytes of the password that unlocked the document, for the other readers of the same file; empty
    // when it was never unlocked.
    QByteArray unlockingPassword() const;
    bool allowsCopying() const;
    int pageCount() const;

    // None when the page does not exist or cannot be read.
    std::optional<PdfPageGeometry> pageGeometry(int index) const;

    // Renders the page's crop box onto opaque white, upright by the page's rotation. The result is an RGBA
    // bitmap of exactly options.pixelSize; a null image when the page cannot be rendered or the running task
    // was cancelled meanwhile (the caller looks at its cancellation afterwards).
    QImage render(int index, const PdfRenderOptions& options) const;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace sorvane
