#pragma once

// Private to the editable layout's sources: the refusals that more than one of its steps raise.

#include "platform/ConversionError.h"

namespace sorvane {

[[noreturn]] inline void refuseGraphicsLayer(const char* message)
{
    throw ConversionError(QString::fromUtf8(message));
}

inline constexpr const char* optionalContentMessage =
    "Editable layout does not yet support optional PDF layers. Use a flattened PDF or appearance-only mode.";
inline constexpr const char* type3FontMessage =
    "Editable layout does not yet support Type 3 PDF fonts. Use appearance-only mode.";

} // namespace sorvane
