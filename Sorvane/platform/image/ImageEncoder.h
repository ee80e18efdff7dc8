#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace sorvane {

enum class ImageEncoding { jpeg, png, heic, tiff, bmp };

// The MIME type names of the picture types this computer can write, found by asking each encoder library
// whether it is present (HEIC needs libheif's HEVC encoder).
std::vector<QString> encodableTypeIdentifiers();

// The encoding that writes a MIME type name; none for a type no encoder here writes.
std::optional<ImageEncoding> encodingForTypeIdentifier(const QString& typeIdentifier);

// The picture without its alpha: every pixel composited over opaque white, in RGBX8888 (a skipped fourth
// byte); an opaque picture comes back as it is, since compositing would not change it. A null image when
// there is no memory for it.
QImage flattenOntoWhite(const QImage& rgba);

// Encodes one straight-alpha RGBA8888 picture (or RGBX8888 for the formats without alpha) with no metadata
// beyond what the format needs; quality (0 to 1) applies to the lossy encoders. None when encoding fails.
// PNG, TIFF and HEIC keep the alpha as it stands, unpremultiplied; JPEG and BMP write only colour.
std::optional<QByteArray> encodeImage(const QImage& image, ImageEncoding encoding, double quality);

} // namespace sorvane
