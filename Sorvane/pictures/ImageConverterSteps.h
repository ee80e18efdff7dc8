#pragma once

// The steps of one picture conversion, shared by the converter's source files.

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionRequest.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <vector>

class QThread;

namespace sorvane::ImageConverter {

// One page or frame ready for output: its zero-based index in the source, its upright straight-alpha RGBA
// picture in sRGB, and the size in points at which it fills a PDF page.
struct PreparedFrame {
    std::int64_t sourceIndex = 0;
    QImage image;
    QSizeF sizeInPoints;
};

// The cancellation checks before each page, frame or output: the task's (its own error) and then the
// converting thread's ("Conversion canceled."). Pool workers pass the thread they work for.
void checkConversionCancelled(QThread* thread = nullptr);

std::vector<PreparedFrame> preparePdfPages(const ConversionRequest& request);
std::vector<PreparedFrame> preparePictureFrames(const ConversionRequest& request);

ConversionArtifact writePdf(const ConversionRequest& request, const std::vector<PreparedFrame>& frames);
std::vector<ConversionArtifact> writePictures(const ConversionRequest& request,
                                              const std::vector<PreparedFrame>& frames);

// Quality for the encoders: finite values clamped to 0 to 1, anything else 0.88.
double encoderQuality(double quality);

} // namespace sorvane::ImageConverter
