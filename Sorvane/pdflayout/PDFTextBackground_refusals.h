#pragma once

// Private to the graphics-layer sources: the refusals both the writer and the content rewriting raise.

#include "platform/ConversionError.h"

namespace sorvane {

[[noreturn]] inline void refuseGraphicsLayer(const char* message)
{
    throw ConversionError(QString::fromUtf8(message));
}

inline constexpr const char* optionalContentMessage =
    "Editable layout does not yet support optional PDF layers. Use a flattened PDF or appearance-only mode.";

} // namespace sorvane
