/*
 * Turns a captured exception into display text by rethrowing it; the specific handlers must stay
 * above std::exception, their common base, which would otherwise take their errors.
 */
#include "platform/ErrorDescription.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

#include <system_error>

namespace sorvane {

QString errorDescription(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so no error gives an empty text.
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const ConversionError& conversionError) {
        return conversionError.message();
    } catch (const CancellationError&) {
        return CancellationError::text();
    } catch (const std::system_error& systemError) {
        return QString::fromStdString(systemError.code().message());
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("An unexpected error occurred.");
    }
}

} // namespace sorvane
