#pragma once

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionRequest.h"
#include "conversion/DetectedFile.h"
#include "conversion/OutputFormat.h"
#include "platform/FileUrl.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace sorvane {

class ColorProfile;

// The picture reader and picture converter: identifies pictures by their contents, and turns the selected
// frames of a picture, or the selected pages of a PDF, into JPEG, PNG, HEIC, TIFF or BMP files (one per frame
// or page) or into one PDF. Everything happens in memory on the calling thread; failures throw
// ConversionError with the sentence the user reads.
namespace ImageConverter {

// The picture's DetectedFile, or nothing for a file that is no picture (PDFs included: the document reader
// takes them). Throws only when the file's size cannot be read.
std::optional<DetectedFile> identify(const FileUrl& url);

// One artifact per selected frame or page for picture formats, exactly one for PDF. Throws ConversionError,
// the page-selection errors and the task runtime's cancellation error.
std::vector<ConversionArtifact> convert(const ConversionRequest& request);

// jpeg, png, heic, tiff and bmp when this computer has their encoder, then pdf, always.
std::vector<OutputFormat> outputFormats();

// The type identifier (a MIME type name) an output format is written as; none for non-picture formats.
std::optional<QString> typeIdentifier(OutputFormat format);

// The name shown for a picture of a type identifier: "JPEG image", "WebP image", the system's description of
// another type, or "Image".
QString typeName(const QString& typeIdentifier);

// The sRGB colour space every frame is prepared in; made once, shared by every thread.
const ColorProfile& sRGB();

// The type identifiers this computer can encode; built once, kept for the life of the process.
const std::set<QString>& encoderTypeIdentifiers();

} // namespace ImageConverter
} // namespace sorvane
