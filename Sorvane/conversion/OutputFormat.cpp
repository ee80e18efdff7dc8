/*
 * Answers the names, extensions and family questions for output formats. Names and extensions come
 * from one constexpr table in which row n describes the enumerator with value n, while the family
 * tests compare enumerator values and never read the table. A new format therefore needs an
 * enumerator and a row at the same position, and one added at the edge of a family also needs that
 * family's bounds moved.
 */
#include "conversion/OutputFormat.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct FormatRow {
    OutputFormat value;
    QStringView rawValue;
    QStringView displayName;
    // Not unique: m4a and alac both give "m4a", so an extension alone cannot be turned back into a
    // format.
    QStringView fileExtension;
};

// The two M4A names separate their halves with a middle dot (U+00B7) and one space on each side.
constexpr std::array<FormatRow, 26> formatRows{{
    {OutputFormat::jpeg, u"jpeg", u"JPEG", u"jpg"},
    {OutputFormat::png, u"png", u"PNG", u"png"},
    {OutputFormat::heic, u"heic", u"HEIC", u"heic"},
    {OutputFormat::tiff, u"tiff", u"TIFF", u"tiff"},
    {OutputFormat::bmp, u"bmp", u"BMP", u"bmp"},
    {OutputFormat::pdf, u"pdf", u"PDF", u"pdf"},
    {OutputFormat::txt, u"txt", u"Plain Text", u"txt"},
    {OutputFormat::rtf, u"rtf", u"Rich Text", u"rtf"},
    {OutputFormat::html, u"html", u"HTML", u"html"},
    {OutputFormat::docx, u"docx", u"Word Document", u"docx"},
    {OutputFormat::mp3, u"mp3", u"MP3 Audio", u"mp3"},
    {OutputFormat::aac, u"aac", u"AAC Audio", u"aac"},
    {OutputFormat::m4a, u"m4a", u"M4A \u00B7 AAC", u"m4a"},
    {OutputFormat::alac, u"alac", u"M4A \u00B7 Apple Lossless", u"m4a"},
    {OutputFormat::flac, u"flac", u"FLAC Audio", u"flac"},
    {OutputFormat::wav, u"wav", u"WAV Audio", u"wav"},
    {OutputFormat::aiff, u"aiff", u"AIFF Audio", u"aiff"},
    {OutputFormat::mp4, u"mp4", u"MP4 Video", u"mp4"},
    {OutputFormat::mov, u"mov", u"MOV Video", u"mov"},
    {OutputFormat::m4v, u"m4v", u"M4V Video", u"m4v"},
    {OutputFormat::avi, u"avi", u"AVI Video", u"avi"},
    {OutputFormat::mpeg, u"mpeg", u"MPEG Video", u"mpg"},
    {OutputFormat::ts, u"ts", u"MPEG Transport Stream", u"ts"},
    {OutputFormat::threeGP, u"threeGP", u"3GP Video", u"3gp"},
    {OutputFormat::mkv, u"mkv", u"MKV Video", u"mkv"},
    {OutputFormat::webm, u"webm", u"WebM Video", u"webm"},
}};

// The rows are looked up by case value and the families are ranges of positions, so the table must follow
// the declaration order exactly.
constexpr enumerationTable::Names formatNames{formatRows};

const FormatRow& rowOf(OutputFormat format)
{
    return enumerationTable::rowOf(formatRows, format);
}

// Both ends count. For wav, at position 15, the audio range 10 to 16 holds and the video range 17
// to 25 does not.
bool isBetween(OutputFormat format, OutputFormat first, OutputFormat last)
{
    return static_cast<int>(format) >= static_cast<int>(first) && static_cast<int>(format) <= static_cast<int>(last);
}

} // namespace

template <>
EnumerationCases<OutputFormat> enumerationCases<OutputFormat>()
{
    return formatNames.view();
}

QString displayName(OutputFormat format)
{
    // The table holds views of literals; toString copies the text into a string the caller owns.
    return rowOf(format).displayName.toString();
}

QString fileExtension(OutputFormat format)
{
    return rowOf(format).fileExtension.toString();
}

bool isImage(OutputFormat format)
{
    return isBetween(format, OutputFormat::jpeg, OutputFormat::bmp);
}

bool isAudio(OutputFormat format)
{
    return isBetween(format, OutputFormat::mp3, OutputFormat::aiff);
}

bool isVideo(OutputFormat format)
{
    // webm is the last enumerator, so a video format appended after it is not counted until this
    // bound moves.
    return isBetween(format, OutputFormat::mp4, OutputFormat::webm);
}

} // namespace sorvane
