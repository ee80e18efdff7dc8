#pragma once

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

#include <QString>

#include <functional>

namespace sorvane::test {

// What the user would read of the work's outcome: a ConversionError's sentence, "(cancelled)" for the
// cancellation error, "(accepted)" when nothing was thrown.
inline QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const ConversionError& error) {
        return error.message();
    } catch (const CancellationError&) {
        return QStringLiteral("(cancelled)");
    }
    return QStringLiteral("(accepted)");
}

} // namespace sorvane::test
