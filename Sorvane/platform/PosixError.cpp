/*
 * Turns errno into an exception, so call throwPosixError() before anything else can change errno.
 */
#include "platform/PosixError.h"

#include <cerrno>

namespace sorvane {

std::system_error posixError(int errorNumber)
{
    return std::system_error(errorNumber > 0 ? errorNumber : EIO, std::generic_category());
}

void throwPosixError()
{
    throw posixError(errno);
}

} // namespace sorvane
