#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// The output formats, in the fixed order in which a batch's common formats are offered. Positions 0 to 4
// are pictures, 5 to 9 documents, 10 to 16 audio and 17 to 25 video.
enum class OutputFormat {
    jpeg,
    png,
    heic,
    tiff,
    bmp,
    pdf,
    txt,
    rtf,
    html,
    docx,
    mp3,
    aac,
    m4a,
    alac,
    flac,
    wav,
    aiff,
    mp4,
    mov,
    m4v,
    avi,
    mpeg,
    ts,
    threeGP,
    mkv,
    webm,
};

// The cases for allCases, fromRawValue and rawValue; a raw value is the case name, also the value's identity
// and its encoded form ("threeGP", never "3gp").
template <>
EnumerationCases<OutputFormat> enumerationCases<OutputFormat>();

// What the window and the messages call the format, e.g. "Word Document", "M4A · Apple Lossless".
QString displayName(OutputFormat format);
// The extension outputs are named with, without the period ("jpg" for jpeg, "m4a" for alac).
QString fileExtension(OutputFormat format);

// The picture formats; PDF is not one of them.
bool isImage(OutputFormat format);
bool isAudio(OutputFormat format);
bool isVideo(OutputFormat format);

} // namespace sorvane
