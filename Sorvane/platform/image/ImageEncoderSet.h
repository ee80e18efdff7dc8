#pragma once

// The encoders behind encodeImage, one per library. Internal to the image layer.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace sorvane {

std::optional<QByteArray> encodeJpeg(const QImage& image, double quality);
std::optional<QByteArray> encodePng(const QImage& image);
std::optional<QByteArray> encodeHeic(const QImage& image, double quality);
bool haveHeicEncoder();
std::optional<QByteArray> encodeTiff(const QImage& image);
std::optional<QByteArray> encodeBmp(const QImage& image);

// Whether every pixel of an RGBA8888 picture is opaque, so its alpha need not be written.
bool isOpaque(const QImage& image);

} // namespace sorvane
