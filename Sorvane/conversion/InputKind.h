#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// What an input file was identified as. Word covers DOC and DOCX alike; the file's type name tells them apart.
enum class InputKind { image, pdf, text, rtf, html, word, audio, video };

// The cases for allCases, fromRawValue and rawValue; a raw value is the case name.
template <>
EnumerationCases<InputKind> enumerationCases<InputKind>();

} // namespace sorvane
