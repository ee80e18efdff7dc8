#include "platform/pdf/PdfDocument.h"

#include "platform/Cancellation.h"
#include "platform/FileUrl.h"
#include "platform/pdf/PdfPassword.h"
#include "platform/UniqueFd.h"

#include <poppler-qt6.h>

#include <QColor>
#include <QPainter>

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace sorvane {

struct PdfDocument::Impl {
    // The descriptor whose path a document opened from a path was loaded from; declared first, so that it
    // closes after the document.
    UniqueFd file;
    std::unique_ptr<Poppler::Document> document;
    // What a document read from memory reads; held here so its lifetime is plainly the document's.
    QByteArray data;
    // The path the document was loaded from (its descriptor's), for a second look at the file; empty for one
    // read from memory.
    QString path;
    QByteArray unlockingPassword;

    // Nothing when poppler could not load the document.
    static std::unique_ptr<Impl> adopt(std::unique_ptr<Poppler::Document> document, const QByteArray& data)
    {
        if (!document)
            return nullptr;
        document->setRenderBackend(Poppler::Document::SplashBackend);
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        document->setPaperColor(Qt::white);
        auto impl = std::make_unique<Impl>();
        impl->document = std::move(document);
        impl->data = data;
        return impl;
    }
};

namespace {

int rotationDegrees(Poppler::Page::Orientation orientation)
{
    switch (orientation) {
    case Poppler::Page::Landscape:
        return 90;
    case Poppler::Page::UpsideDown:
        return 180;
    case Poppler::Page::Seascape:
        return 270;
    case Poppler::Page::Portrait:
        break;
    }
    return 0;
}

// Poppler asks this between drawing operations, on the rendering thread, so the running task's token is the
// one a cancellation sets.
bool shouldAbortRendering(const QVariant&)
{
    return isCancelled();
}

// Poppler reports damaged files and wrong passwords on standard error; the callers word their own sentences.
void ignorePopplerMessage(const QString&, const QVariant&) {}

// A one-point page with nothing on it.
constexpr char blankPage[] = "%PDF-1.4\n"
                             "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\n"
                             "trailer<</Root 1 0 R>>\n"
                             "%%EOF\n";

// Poppler creates its shared colour profiles lazily, without a lock, when the first page is drawn; pages
// drawn on several threads at once would race to create them (one is then lost, and the shared pointers are
// written concurrently). Drawing one blank page first, once, creates them before any two threads can draw.
void preparePoppler()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant());
        const std::unique_ptr<Poppler::Document> document
            = Poppler::Document::loadFromData(QByteArray::fromRawData(blankPage, sizeof blankPage - 1));
        if (!document)
            return;
        if (const std::unique_ptr<Poppler::Page> page = document->page(0))
            page->renderToImage(72, 72);
    });
}

} // namespace

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::optional<PdfDocument> PdfDocument::open(const QString& path)
{
    preparePoppler();
    // Poppler turns a path into bytes its own lossy way, so that a name that is not UTF-8 would open another
    // file. It is given the path of a descriptor of the very file the name's bytes open instead; the document
    // keeps the descriptor, since an unlock opens that path again.
    UniqueFd file(::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file)
        return std::nullopt;
    const QString descriptorPath = QStringLiteral("/proc/self/fd/") + QString::number(file.get());
    std::unique_ptr<Impl> impl = Impl::adopt(Poppler::Document::load(descriptorPath), {});
    if (!impl)
        return std::nullopt;
    impl->file = std::move(file);
    impl->path = descriptorPath;
    return PdfDocument(std::move(impl));
}

std::optional<PdfDocument> PdfDocument::fromData(const QByteArray& data)
{
    preparePoppler();
    std::unique_ptr<Impl> impl = Impl::adopt(Poppler::Document::loadFromData(data), data);
    if (!impl)
        return std::nullopt;
    return PdfDocument(std::move(impl));
}

bool PdfDocument::isLocked() const
{
    return m_impl->document->isLocked();
}

bool PdfDocument::unlock(const QString& password)
{
    // The user types one password; it may be either of the two. Handlers up to revision 4 take it in
    // PDFDocEncoding, which for a password beyond ASCII is other bytes than its UTF-8, so the revision is
    // looked up only for such a password that failed as UTF-8.
    const auto opens = [this](const QByteArray& bytes) {
        // Poppler's unlock reports failure as true.
        if ((!m_impl->document->unlock(QByteArray(), bytes) || !m_impl->document->unlock(bytes, QByteArray()))
            && !isLocked()) {
            m_impl->unlockingPassword = bytes;
            return true;
        }
        return false;
    };
    const QByteArray utf8 = password.toUtf8();
    if (opens(utf8))
        return true;
    // A password with no other form in any revision needs no revision looked up.
    if (PdfPassword::forms(password, 4).size() < 2)
        return false;
    const int revision = m_impl->path.isEmpty() ? PdfPassword::securityRevisionOfData(m_impl->data)
                                                : PdfPassword::securityRevision(m_impl->path);
    for (const QByteArray& form : PdfPassword::forms(password, revision))
        if (form != utf8 && opens(form))
            return true;
    return false;
}

QByteArray PdfDocument::unlockingPassword() const
{
    return m_impl->unlockingPassword;
}

bool PdfDocument::allowsCopying() const
{
    return m_impl->document->okToCopy();
}

int PdfDocument::pageCount() const
{
    return isLocked() ? 0 : m_impl->document->numPages();
}

std::optional<PdfPageGeometry> PdfDocument::pageGeometry(int index) const
{
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = m_impl->document->page(index);
    if (!page)
        return std::nullopt;
    PdfPageGeometry geometry;
    geometry.rotation = rotationDegrees(page->orientation());
    // Poppler gives the crop box's size as displayed, after the rotation; this surface states it before.
    geometry.cropBoxSize = page->pageSizeF();
    if (geometry.rotation % 180 == 90)
        geometry.cropBoxSize.transpose();
    return geometry;
}

QImage PdfDocument::render(int index, const PdfRenderOptions& options) const
{
    if (index < 0 || index >= pageCount() || options.pixelSize.isEmpty())
        return {};
    const std::unique_ptr<Poppler::Page> page = m_impl->document->page(index);
    if (!page)
        return {};
    m_impl->document->setRenderHint(Poppler::Document::HideAnnotations,
                                    options.annotations == PdfAnnotations::none);
    const double resolution = options.scale * 72.0;
    // Asking for an explicit slice from the origin gives a bitmap of exactly the requested size; poppler
    // applies the page's own rotation and fills with the paper colour.
    QImage image = page->renderToImage(resolution, resolution, 0, 0, options.pixelSize.width(),
                                       options.pixelSize.height(), Poppler::Page::Rotate0, nullptr, nullptr,
                                       shouldAbortRendering, QVariant());
    if (image.isNull() || isCancelled())
        return {};
    if (image.size() != options.pixelSize) {
        QImage sized(options.pixelSize, QImage::Format_RGBA8888);
        if (sized.isNull())
            return {};
        sized.fill(Qt::white);
        QPainter painter(&sized);
        painter.drawImage(0, 0, image);
        painter.end();
        return sized;
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace sorvane
