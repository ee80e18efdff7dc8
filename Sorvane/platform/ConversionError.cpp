/*
 * Makes the UTF-8 copy once, so what() can return a lasting pointer.
 */
#include "platform/ConversionError.h"

namespace sorvane {

ConversionError::ConversionError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

} // namespace sorvane
