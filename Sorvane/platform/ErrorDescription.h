#pragma once

#include <QString>

#include <exception>

namespace sorvane {

// The text the user reads for a failure: a ConversionError's message as it stands, the fixed sentence for
// a cancellation, the system's description of an operating-system error, and the text of anything else.
QString errorDescription(const std::exception_ptr& error);

} // namespace sorvane
