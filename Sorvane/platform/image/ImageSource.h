#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace sorvane {

class ColorProfile;

// What a picture file's headers say about one frame, read without decoding it.
struct ImageFrameProperties {
    // The stated pixel size; none when the header gives none.
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    // The EXIF-style orientation as stored (normally 1 to 8); none when the file states none. Formats whose
    // decoder turns the picture itself (HEIF's transformations) state none.
    std::optional<std::int64_t> orientation;
    // Dots per inch on each axis as the file states them; none when it states no physical resolution.
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;
};

// One picture file, identified by its contents (never by its name): JPEG, PNG (animated too), GIF, MNG, BMP,
// TIFF, WebP, HEIF, TGA, WBMP, icon and binary Netpbm files. Opening reads headers only; a frame is decoded when asked for. Not shared
// between threads.
class ImageSource {
public:
    // Nothing when the file cannot be read or is not a picture of a known type.
    static std::optional<ImageSource> open(const QString& path);

    ImageSource(ImageSource&&) noexcept;
    ImageSource& operator=(ImageSource&&) noexcept;
    ~ImageSource();

    // The MIME type name of the file's type ("image/jpeg").
    const QString& typeIdentifier() const;
    std::int64_t frameCount() const;
    // None for an index outside the frames.
    std::optional<ImageFrameProperties> frameProperties(std::int64_t index) const;
    // Whether each frame is drawn over the ones before it (animations), so that frames are decoded in order on
    // one source; otherwise frames are independent and any source may decode any of them.
    bool framesBuildOnEarlierOnes() const;

    // Decodes one frame as a viewer shows it (animation frames composited on the canvas with their disposal,
    // HEIF transformations applied) into straight 8-bit RGBA converted into the target colour space, but not
    // turned by its orientation. A null image when the frame cannot be decoded, or when the decoded size is
    // not the size the header stated. Frames are cheapest when asked for in ascending order.
    QImage decodeFrame(std::int64_t index, const ColorProfile& target);

private:
    struct Impl;
    explicit ImageSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace sorvane
