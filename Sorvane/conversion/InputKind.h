#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// What an input file was identified as. Word covers DOC and DOCX alike; the file's type name tells them apart.
enum class InputKind { image, pdf, text, rtf, html, word, audio, video };

// Exactly one of the eight case names; anything else gives none.
template <>
std::optional<InputKind> fromRawValue<InputKind>(QStringView text);

// The case name.
QString rawValue(InputKind kind);

} // namespace sorvane
